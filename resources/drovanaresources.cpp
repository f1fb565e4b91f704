#include "drovanaresources.h"

#include <QtCore/qglobal.h>

void drovanaInitResources()
{
    Q_INIT_RESOURCE(drovana_images);
}
