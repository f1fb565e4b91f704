-- Drovana database, MySQL / MariaDB: stored downloads, drivers, vehicles, events.
-- Run it once on an empty database, e.g.: mariadb tacho < mysql.sql
-- Card numbers and registration numbers compare byte for byte (utf8mb4_bin),
-- as on SQLite. filedata and event_data are binary.

CREATE TABLE uploadedfiles (
    file_id INT NOT NULL AUTO_INCREMENT,
    uploaded BIGINT,
    endtime BIGINT,
    filedata LONGBLOB,
    hash CHAR(32) CHARACTER SET ascii COLLATE ascii_bin,
    unittype INT NOT NULL DEFAULT 0,
    unitname VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
    -- signatures: 0 not checked yet, 1 verified, 2 a signature fails, 3 unknown root key, 4 missing
    signaturestatus INT NOT NULL DEFAULT 0,
    -- download time and card expiry as the file records them; -1 not recorded, NULL not read yet
    downloadtime BIGINT,
    cardexpiry BIGINT,
    PRIMARY KEY (file_id),
    UNIQUE KEY uploadedfileshashindex (hash),
    KEY unitnameindex (unitname),
    KEY unittypeindex (unittype)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE humans (
    human_id INT NOT NULL AUTO_INCREMENT,
    fullname TEXT,
    cardnumber VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    created BIGINT,
    -- the card number as compared (src/store/ownerkeys.h)
    cardkey VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    PRIMARY KEY (human_id),
    UNIQUE KEY humanscardnumberunique (cardnumber),
    UNIQUE KEY humanscardkeyunique (cardkey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE units (
    unit_id INT NOT NULL AUTO_INCREMENT,
    name VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    created BIGINT,
    -- the registration as compared (src/store/ownerkeys.h)
    namekey VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    PRIMARY KEY (unit_id),
    UNIQUE KEY unitsnameunique (name),
    UNIQUE KEY unitsnamekeyunique (namekey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- event_data is VARBINARY rather than BLOB so that it can be part of an
-- index: InnoDB keeps the rows in key order and reads every other column of
-- a row found through an index by a second lookup, and InnoDB has no partial
-- indexes. With the data in them, the two owner indexes answer the readers of
-- a driver's and a vehicle's rows (activity, the driving and rest check,
-- reports) and the duplicate lookup before every insert from the index alone.
-- The data are short texts of numbers or up to 60 raw bytes; 3000 leaves
-- room and keeps the key within InnoDB's 3072 bytes.
CREATE TABLE events (
    event_id INT NOT NULL AUTO_INCREMENT,
    human_id INT,
    unit_id INT,
    event_time INT,
    event_type INT,
    event_data VARBINARY(3000),
    event_caption TEXT,
    PRIMARY KEY (event_id),
    KEY eventshumanindex (human_id, event_time, event_type, unit_id, event_data),
    KEY eventsunitindex (unit_id, event_time, event_type, human_id, event_data)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Vehicle-unit events and faults naming a card whose driver was not known
-- when they were stored: linked to the driver when the card becomes known.
CREATE TABLE pendingdrivers (
    cardnumber VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    unit_id INT,
    event_time INT,
    event_type INT,
    event_data BLOB,
    KEY pendingdriverscardindex (cardnumber)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The key files (the shipped root keys and the files of the keys folders, as one SHA-256 over
-- their own hashes) with which the files stored as "unknown root key" (signaturestatus 3) were
-- last verified; one row. The start-up upgrade verifies those files again when the keys differ.
CREATE TABLE signaturekeys (
    fingerprint VARCHAR(64)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The driving and rest rules a driver is checked against, when not the
-- default "eu" (Regulation (EC) No 561/2006): "aetr".
CREATE TABLE driverrules (
    human_id INT NOT NULL PRIMARY KEY,
    rules VARCHAR(8)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
