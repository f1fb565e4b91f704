#include "sqlitelibrary.h"

#include <sqlite3.h>

void configureSqliteLibrary()
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}
