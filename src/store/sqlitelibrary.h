#pragma once

// Settings of the SQLite library for the whole process, made once at program
// start before any database is opened (afterwards SQLite refuses them and
// nothing changes). SQLite then keeps no statistics of its memory use, which
// would take a lock shared by all connections on every allocation: about a
// sixth of the writer's time in a folder import. Nothing of a database file
// or of its durability changes.
void configureSqliteLibrary();
