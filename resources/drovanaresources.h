#pragma once

// Registers the program's images under ":/Drovana/Resources/" (wheel.png, error.png,
// img_about.png, img_upload.png, img_report.png, img_exit.png). They are normally
// registered before main() already; calling this again is harmless.
void drovanaInitResources();
