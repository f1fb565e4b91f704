-- Drovana database, SQLite: stored downloads, drivers, vehicles, events.
-- The template data/tacho.db is built from this script.

CREATE TABLE uploadedfiles (
    file_id INTEGER PRIMARY KEY AUTOINCREMENT,
    uploaded INTEGER,
    endtime INTEGER,
    filedata BLOB,
    hash TEXT UNIQUE,
    unittype INTEGER NOT NULL DEFAULT 0,
    unitname TEXT NOT NULL DEFAULT '',
    -- signatures of the download: 0 not checked yet, 1 verified, 2 a signature fails,
    -- 3 unknown root key, 4 certificates or signatures missing
    signaturestatus INTEGER NOT NULL DEFAULT 0,
    -- when the download was made, as the file records it (a vehicle unit's
    -- currentDateTime, a card's EF Card_Download, the later of its two
    -- applications): -1 when the file does not record it, NULL until the
    -- start-up upgrade has read it from a file stored by an earlier version
    downloadtime INTEGER,
    -- a driver card's expiry date (EF Identification cardExpiryDate), as the
    -- download records it; -1 when not set or not a card, NULL as above
    cardexpiry INTEGER
);
CREATE INDEX unitnameindex ON uploadedfiles(unitname ASC);
CREATE INDEX unittypeindex ON uploadedfiles(unittype ASC);

CREATE TABLE humans (
    human_id INTEGER PRIMARY KEY AUTOINCREMENT,
    fullname TEXT,
    cardnumber TEXT,
    created INTEGER,
    -- the card number as compared: in capitals (cardNumberKey, src/store/ownerkeys.h)
    cardkey TEXT
);
-- A card number is one driver, also with several writers at once.
CREATE UNIQUE INDEX humanscardnumberunique ON humans(cardnumber ASC);
CREATE UNIQUE INDEX humanscardkeyunique ON humans(cardkey);

CREATE TABLE units (
    unit_id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    created INTEGER,
    -- the registration as compared: no spaces or hyphens, look-alike letters
    -- folded (registrationKey, src/store/ownerkeys.h)
    namekey TEXT
);
-- A registration number is one vehicle.
CREATE UNIQUE INDEX unitsnameunique ON units(name ASC);
CREATE UNIQUE INDEX unitsnamekeyunique ON units(namekey);

-- Event keys may be reused after the newest events were deleted; nothing
-- refers to them.
CREATE TABLE events (
    event_id INTEGER PRIMARY KEY,
    human_id INTEGER,
    unit_id INTEGER,
    event_time INTEGER,
    event_type INTEGER,
    event_data BLOB,
    event_caption TEXT
);
-- A driver's events by time; with event_type and unit_id it also serves the
-- duplicate lookup before every insert (event_data is compared on the rows found).
CREATE INDEX eventshumanindex ON events(human_id ASC, event_time ASC, event_type ASC, unit_id ASC);
-- A vehicle's events by time, with their type: the readers of one kind of
-- row (speed, odometer, events and faults) skip the others in the index.
CREATE INDEX eventsunitindex ON events(unit_id ASC, event_time ASC, event_type ASC);

-- Vehicle-unit events and faults naming a card whose driver was not known
-- when they were stored: linked to the driver when the card becomes known,
-- so that the order of imports does not change the result.
CREATE TABLE pendingdrivers (
    cardnumber TEXT,
    unit_id INTEGER,
    event_time INTEGER,
    event_type INTEGER,
    event_data BLOB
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
    human_id INTEGER PRIMARY KEY,
    rules TEXT
);
