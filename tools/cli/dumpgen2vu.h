#pragma once

#include "jsontext.h"

class DownloadDecoder;

// Adds the second-generation vehicle-unit sections (vuOverview, vuActivities,
// vuEventsFaults, vuDetailedSpeed, vuTechnicalData, vuInterfaceVersion) and
// the signed range of every second-generation block (vuSignedBlocks).
void addGen2VuDump(JsonObject &gen2, const DownloadDecoder &decoder);
