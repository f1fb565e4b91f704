-- Drovana database, PostgreSQL: stored downloads, drivers, vehicles, events.
-- Run it once on an empty database, e.g.: psql -d tacho -f postgresql.sql
-- Card numbers and registration numbers compare byte for byte (COLLATE "C"),
-- as on SQLite. filedata and event_data are binary.

CREATE TABLE uploadedfiles (
    file_id SERIAL PRIMARY KEY,
    uploaded BIGINT,
    endtime BIGINT,
    filedata BYTEA,
    hash TEXT COLLATE "C" UNIQUE,
    unittype INTEGER NOT NULL DEFAULT 0,
    unitname TEXT COLLATE "C" NOT NULL DEFAULT '',
    -- signatures: 0 not checked yet, 1 verified, 2 a signature fails, 3 unknown root key, 4 missing
    signaturestatus INTEGER NOT NULL DEFAULT 0,
    -- download time and card expiry as the file records them; -1 not recorded, NULL not read yet
    downloadtime BIGINT,
    cardexpiry BIGINT
);
CREATE INDEX unitnameindex ON uploadedfiles(unitname ASC);
CREATE INDEX unittypeindex ON uploadedfiles(unittype ASC);

CREATE TABLE humans (
    human_id SERIAL PRIMARY KEY,
    fullname TEXT,
    cardnumber TEXT COLLATE "C",
    created BIGINT,
    -- the card number as compared (src/store/ownerkeys.h)
    cardkey TEXT COLLATE "C"
);
-- A card number is one driver, also with several writers at once.
CREATE UNIQUE INDEX humanscardnumberunique ON humans(cardnumber ASC);
CREATE UNIQUE INDEX humanscardkeyunique ON humans(cardkey);

CREATE TABLE units (
    unit_id SERIAL PRIMARY KEY,
    name TEXT COLLATE "C",
    created BIGINT,
    -- the registration as compared (src/store/ownerkeys.h)
    namekey TEXT COLLATE "C"
);
-- A registration number is one vehicle.
CREATE UNIQUE INDEX unitsnameunique ON units(name ASC);
CREATE UNIQUE INDEX unitsnamekeyunique ON units(namekey);

CREATE TABLE events (
    event_id SERIAL PRIMARY KEY,
    human_id INTEGER,
    unit_id INTEGER,
    event_time INTEGER,
    event_type INTEGER,
    event_data BYTEA,
    event_caption TEXT
);
-- A driver's events by time; with event_type and unit_id it also serves the
-- duplicate lookup before every insert (event_data is compared on the rows found).
CREATE INDEX eventshumanindex ON events(human_id ASC, event_time ASC, event_type ASC, unit_id ASC);
-- A vehicle's events by time, with their type: the readers of one kind of
-- row (speed, odometer, events and faults) skip the others in the index.
CREATE INDEX eventsunitindex ON events(unit_id ASC, event_time ASC, event_type ASC);

-- Vehicle-unit events and faults naming a card whose driver was not known
-- when they were stored: linked to the driver when the card becomes known.
CREATE TABLE pendingdrivers (
    cardnumber TEXT COLLATE "C",
    unit_id INTEGER,
    event_time INTEGER,
    event_type INTEGER,
    event_data BYTEA
);
CREATE INDEX pendingdriverscardindex ON pendingdrivers(cardnumber ASC);

-- The key files (the shipped root keys and the files of the keys folders, as one SHA-256 over
-- their own hashes) with which the files stored as "unknown root key" (signaturestatus 3) were
-- last verified; one row. The start-up upgrade verifies those files again when the keys differ.
CREATE TABLE signaturekeys (
    fingerprint TEXT
);

-- The driving and rest rules a driver is checked against, when not the
-- default "eu" (Regulation (EC) No 561/2006): "aetr".
CREATE TABLE driverrules (
    human_id INTEGER NOT NULL PRIMARY KEY,
    rules TEXT
);
