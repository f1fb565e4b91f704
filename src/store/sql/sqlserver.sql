-- Drovana database, Microsoft SQL Server: stored downloads, drivers, vehicles, events.
-- Run it once on an empty database, e.g.: sqlcmd -d tacho -i sqlserver.sql
-- Card numbers and registration numbers compare code point by code point
-- (Latin1_General_BIN2), as on SQLite. filedata and event_data are binary.

CREATE TABLE uploadedfiles (
    file_id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    uploaded BIGINT,
    endtime BIGINT,
    filedata VARBINARY(MAX),
    hash CHAR(32) COLLATE Latin1_General_BIN2,
    unittype INT NOT NULL DEFAULT 0,
    unitname NVARCHAR(255) COLLATE Latin1_General_BIN2 NOT NULL DEFAULT N'',
    -- signatures: 0 not checked yet, 1 verified, 2 a signature fails, 3 unknown root key, 4 missing
    signaturestatus INT NOT NULL DEFAULT 0,
    -- download time and card expiry as the file records them; -1 not recorded, NULL not read yet
    downloadtime BIGINT,
    cardexpiry BIGINT,
    CONSTRAINT uploadedfileshashindex UNIQUE (hash)
);
CREATE INDEX unitnameindex ON uploadedfiles(unitname ASC);
CREATE INDEX unittypeindex ON uploadedfiles(unittype ASC);

CREATE TABLE humans (
    human_id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    fullname NVARCHAR(MAX),
    cardnumber NVARCHAR(255) COLLATE Latin1_General_BIN2,
    created BIGINT,
    -- the card number as compared (src/store/ownerkeys.h)
    cardkey NVARCHAR(255) COLLATE Latin1_General_BIN2
);
CREATE UNIQUE INDEX humanscardnumberunique ON humans(cardnumber ASC);
CREATE UNIQUE INDEX humanscardkeyunique ON humans(cardkey) WHERE cardkey IS NOT NULL;

CREATE TABLE units (
    unit_id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    name NVARCHAR(255) COLLATE Latin1_General_BIN2,
    created BIGINT,
    -- the registration as compared (src/store/ownerkeys.h)
    namekey NVARCHAR(255) COLLATE Latin1_General_BIN2
);
CREATE UNIQUE INDEX unitsnameunique ON units(name ASC);
CREATE UNIQUE INDEX unitsnamekeyunique ON units(namekey) WHERE namekey IS NOT NULL;

-- VARBINARY(MAX) cannot be an index key: the duplicate lookup before every
-- insert finds its candidates through eventshumanindex and compares
-- event_data on those rows only.
CREATE TABLE events (
    event_id INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
    human_id INT,
    unit_id INT,
    event_time INT,
    event_type INT,
    event_data VARBINARY(MAX),
    event_caption NVARCHAR(MAX)
);
CREATE INDEX eventshumanindex ON events(human_id ASC, event_time ASC, event_type ASC, unit_id ASC);
CREATE INDEX eventsunitindex ON events(unit_id ASC, event_time ASC, event_type ASC);

-- Vehicle-unit events and faults naming a card whose driver was not known
-- when they were stored: linked to the driver when the card becomes known.
CREATE TABLE pendingdrivers (
    cardnumber NVARCHAR(255) COLLATE Latin1_General_BIN2,
    unit_id INT,
    event_time INT,
    event_type INT,
    event_data VARBINARY(MAX)
);
CREATE INDEX pendingdriverscardindex ON pendingdrivers(cardnumber ASC);

-- The key files (the shipped root keys and the files of the keys folders, as one SHA-256 over
-- their own hashes) with which the files stored as "unknown root key" (signaturestatus 3) were
-- last verified; one row. The start-up upgrade verifies those files again when the keys differ.
CREATE TABLE signaturekeys (
    fingerprint NVARCHAR(64)
);

-- The driving and rest rules a driver is checked against, when not the
-- default "eu" (Regulation (EC) No 561/2006): "aetr".
CREATE TABLE driverrules (
    human_id INT NOT NULL PRIMARY KEY,
    rules NVARCHAR(8)
);
