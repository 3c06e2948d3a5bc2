// SPDX-License-Identifier: GPL-3.0-or-later
#include "serials/serial_store.h"

#include <charconv>

#include "serials/postgres_connection.h"
#include "serials/sqlite_connection.h"

namespace nyra {

namespace {

// One statement each; the tables of a line's store.
const char* const kSchema[] = {
    ("CREATE TABLE IF NOT EXISTS nyra_schema (version INTEGER NOT NULL)"),
    ("CREATE TABLE IF NOT EXISTS nyra_series (name TEXT PRIMARY KEY, start_id BIGINT NOT NULL, "
     "increment BIGINT NOT NULL, id_length INTEGER NOT NULL, big_endian INTEGER NOT NULL, "
     "fill_address BIGINT NOT NULL, data_checksum TEXT NOT NULL, next_id BIGINT NOT NULL)"),
    ("CREATE TABLE IF NOT EXISTS nyra_serials (series TEXT NOT NULL, id BIGINT NOT NULL, "
     "state TEXT NOT NULL, reusable INTEGER NOT NULL, station TEXT NOT NULL, "
     "programmer TEXT NOT NULL, chip TEXT NOT NULL, data_checksum TEXT NOT NULL, "
     "time TEXT NOT NULL, lease_until BIGINT NOT NULL, PRIMARY KEY (series, id))"),
    ("CREATE INDEX IF NOT EXISTS nyra_serials_free ON nyra_serials (series, reusable, id)"),
    ("CREATE TABLE IF NOT EXISTS nyra_events (series TEXT NOT NULL, id BIGINT NOT NULL, "
     "event TEXT NOT NULL, time TEXT NOT NULL)"),
};

std::uint64_t number(const SqlValue& value) {
    std::uint64_t n = 0;
    if (value)
        std::from_chars(value->data(), value->data() + value->size(), n);
    return n;
}

std::string text(std::uint64_t n) {
    return std::to_string(n);
}

const char* stateOf(ChipOutcome outcome) {
    switch (outcome) {
        case ChipOutcome::Passed:
            return "passed";
        case ChipOutcome::Failed:
            return "failed";
        case ChipOutcome::Returned:
            return "free";
        case ChipOutcome::Unknown:
            break;
    }
    return "unknown";
}

// Each option given that differs from the stored one, as "name (stored X, given Y)".
std::string differences(const SeriesSettings& stored, const SeriesRequest& request) {
    std::string out;
    const auto add = [&out](const char* name, const std::string& was, const std::string& given) {
        out += std::string(out.empty() ? "" : ", ") + name + " (stored " + was + ", given " +
               given + ")";
    };
    if (request.start && *request.start != stored.start)
        add("--start", text(stored.start), text(*request.start));
    if (request.increment && *request.increment != stored.increment)
        add("--increment", text(stored.increment), text(*request.increment));
    if (request.idLength && *request.idLength != stored.idLength)
        add("--id-length", std::to_string(stored.idLength), std::to_string(*request.idLength));
    if (request.bigEndian && *request.bigEndian != stored.bigEndian)
        add("--big-endian", stored.bigEndian ? "on" : "off", *request.bigEndian ? "on" : "off");
    if (request.fillAddress && *request.fillAddress != stored.fillAddress)
        add("--address", text(stored.fillAddress), text(*request.fillAddress));
    if (request.dataChecksum != stored.dataChecksum)
        add("the main document's checksum", stored.dataChecksum, request.dataChecksum);
    return out;
}

}  // namespace

std::uint64_t largestSerial(int idLength) {
    return idLength >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * idLength)) - 1;
}

SerialStore::SerialStore(std::unique_ptr<SqlConnection> connection) : db_(std::move(connection)) {}

std::optional<std::vector<SqlRow>> SerialStore::run(const std::string& sql,
                                                    const std::vector<SqlValue>& params) {
    auto rows = db_->run(sql, params);
    if (!rows) {
        error_ = db_->error();
        db_->run("ROLLBACK", {});
    }
    return rows;
}

bool SerialStore::fail(const std::string& message) {
    db_->run("ROLLBACK", {});
    error_ = message;
    return false;
}

bool SerialStore::commit() {
    return run("COMMIT").has_value();
}

bool SerialStore::prepare() {
    if (!db_->beginWrite()) {
        error_ = db_->error();
        return false;
    }
    if (*db_->schemaLock() && !run(db_->schemaLock()))
        return false;
    for (const char* statement : kSchema) {
        if (!run(statement))
            return false;
    }
    const auto version = run("SELECT version FROM nyra_schema");
    if (!version)
        return false;
    if (version->empty()) {
        if (!run("INSERT INTO nyra_schema (version) VALUES ($1)", {text(kSchemaVersion)}))
            return false;
    } else if (number(version->front()[0]) > static_cast<std::uint64_t>(kSchemaVersion)) {
        return fail("the serial-number database has version " + *version->front()[0] +
                    ", made by a newer program; this one knows version " +
                    std::to_string(kSchemaVersion));
    }
    return commit();
}

std::optional<SeriesSettings> SerialStore::storedSettings(const std::string& series) {
    const auto rows =
        run("SELECT start_id, increment, id_length, big_endian, fill_address, data_checksum "
            "FROM nyra_series WHERE name = $1",
            {series});
    if (!rows || rows->empty())
        return std::nullopt;
    const SqlRow& r = rows->front();
    SeriesSettings s;
    s.start = number(r[0]);
    s.increment = number(r[1]);
    s.idLength = static_cast<int>(number(r[2]));
    s.bigEndian = number(r[3]) != 0;
    s.fillAddress = number(r[4]);
    s.dataChecksum = r[5].value_or("");
    return s;
}

std::optional<SeriesSettings> SerialStore::openSeries(const std::string& series,
                                                      const SeriesRequest& request) {
    if (!db_->beginWrite()) {
        error_ = db_->error();
        return std::nullopt;
    }
    error_.clear();
    // Stations starting a new series together create it once.
    if (*db_->schemaLock() && !run(db_->schemaLock()))
        return std::nullopt;
    if (auto stored = storedSettings(series)) {
        const std::string differ = differences(*stored, request);
        if (!differ.empty()) {
            fail("the series " + series + " was started with other settings: " + differ);
            return std::nullopt;
        }
        return commit() ? stored : std::nullopt;
    }
    if (!error_.empty())
        return std::nullopt;
    SeriesSettings s;
    s.start = request.start.value_or(s.start);
    s.increment = request.increment.value_or(s.increment);
    s.idLength = request.idLength.value_or(s.idLength);
    s.bigEndian = request.bigEndian.value_or(s.bigEndian);
    s.fillAddress = request.fillAddress.value_or(s.fillAddress);
    s.dataChecksum = request.dataChecksum;
    if (!run("INSERT INTO nyra_series (name, start_id, increment, id_length, big_endian, "
             "fill_address, data_checksum, next_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $2)",
             {series, text(s.start), text(s.increment), std::to_string(s.idLength),
              s.bigEndian ? "1" : "0", text(s.fillAddress), s.dataChecksum}) ||
        !commit())
        return std::nullopt;
    return s;
}

std::optional<std::vector<std::uint64_t>> SerialStore::recoverStation(const std::string& series,
                                                                      const std::string& station) {
    const auto rows =
        run("UPDATE nyra_serials SET state = 'unknown' WHERE series = $1 AND station = $2 AND "
            "state = 'reserved' RETURNING id",
            {series, station});
    if (!rows)
        return std::nullopt;
    std::vector<std::uint64_t> ids;
    for (const SqlRow& row : *rows)
        ids.push_back(number(row[0]));
    return ids;
}

std::optional<std::uint64_t> SerialStore::reserve(const std::string& series, const Taker& taker,
                                                  const std::string& time,
                                                  std::int64_t leaseSeconds) {
    if (!db_->beginWrite()) {
        error_ = db_->error();
        return std::nullopt;
    }
    const std::string lease = std::string(db_->nowSeconds()) + " + " + std::to_string(leaseSeconds);
    const auto freed = run(std::string("SELECT id FROM nyra_serials WHERE series = $1 AND "
                                       "reusable = 1 ORDER BY id LIMIT 1") +
                               db_->lockFreedRows(),
                           {series});
    if (!freed)
        return std::nullopt;
    std::uint64_t id = 0;
    if (!freed->empty()) {
        id = number(freed->front()[0]);
        if (!run("UPDATE nyra_serials SET state = 'reserved', reusable = 0, station = $3, "
                 "programmer = $4, chip = $5, data_checksum = '', time = $6, lease_until = " +
                     lease + " WHERE series = $1 AND id = $2",
                 {series, text(id), taker.station, taker.programmer, taker.chip, time}))
            return std::nullopt;
    } else {
        const auto next =
            run("UPDATE nyra_series SET next_id = next_id + increment WHERE name = $1 "
                "RETURNING next_id - increment, id_length",
                {series});
        if (!next)
            return std::nullopt;
        if (next->empty()) {
            fail("there is no series " + series);
            return std::nullopt;
        }
        id = number(next->front()[0]);
        const int idLength = static_cast<int>(number(next->front()[1]));
        if (id > largestSerial(idLength)) {
            fail("the series " + series + " is used up: its next ID " + text(id) +
                 " does not fit in " + std::to_string(idLength) + " byte(s)");
            return std::nullopt;
        }
        if (!run("INSERT INTO nyra_serials (series, id, state, reusable, station, programmer, "
                 "chip, data_checksum, time, lease_until) VALUES ($1, $2, 'reserved', 0, $3, $4, "
                 "$5, '', $6, " +
                     lease + ")",
                 {series, text(id), taker.station, taker.programmer, taker.chip, time}))
            return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return id;
}

bool SerialStore::renew(const std::string& series, const std::string& station,
                        std::int64_t leaseSeconds) {
    return run("UPDATE nyra_serials SET lease_until = " + std::string(db_->nowSeconds()) + " + " +
                   std::to_string(leaseSeconds) +
                   " WHERE series = $1 AND station = $2 AND state = 'reserved'",
               {series, station})
        .has_value();
}

bool SerialStore::finish(const std::string& series, std::uint64_t id, const std::string& station,
                         ChipOutcome outcome, const std::string& chip,
                         const std::string& dataChecksum, const std::string& time) {
    const auto rows =
        run("UPDATE nyra_serials SET state = $4, reusable = $5, chip = $6, data_checksum = $7, "
            "time = $8 WHERE series = $1 AND id = $2 AND station = $3 AND state = 'reserved' "
            "RETURNING id",
            {series, text(id), station, stateOf(outcome),
             outcome == ChipOutcome::Failed || outcome == ChipOutcome::Returned ? "1" : "0", chip,
             dataChecksum, time});
    if (!rows)
        return false;
    if (rows->empty()) {
        error_ = "ID " + text(id) + " of the series " + series +
                 " is no longer reserved for this station (its lease ran out)";
        return false;
    }
    return true;
}

bool SerialStore::release(const std::string& series, std::uint64_t id, const std::string& time) {
    if (!db_->beginWrite()) {
        error_ = db_->error();
        return false;
    }
    const auto rows =
        run("UPDATE nyra_serials SET reusable = 1 WHERE series = $1 AND id = $2 AND "
            "state = 'unknown' AND reusable = 0 RETURNING id",
            {series, text(id)});
    if (!rows)
        return false;
    if (rows->empty())
        return fail("ID " + text(id) + " of the series " + series + " is not an unknown one");
    if (!run("INSERT INTO nyra_events (series, id, event, time) VALUES ($1, $2, 'released', $3)",
             {series, text(id), time}))
        return false;
    return commit();
}

std::optional<std::vector<IdRecord>> SerialStore::list(const std::string& series) {
    const auto rows =
        run("SELECT id, state, station, programmer, chip, data_checksum, time, reusable "
            "FROM nyra_serials WHERE series = $1 AND state <> 'free' ORDER BY id",
            {series});
    if (!rows)
        return std::nullopt;
    std::vector<IdRecord> records;
    for (const SqlRow& r : *rows) {
        records.push_back({number(r[0]), r[1].value_or(""), r[2].value_or(""), r[3].value_or(""),
                           r[4].value_or(""), r[5].value_or(""), r[6].value_or(""),
                           number(r[7]) != 0});
    }
    return records;
}

std::optional<SeriesStatus> SerialStore::status(const std::string& series) {
    SeriesStatus out;
    const auto settings = storedSettings(series);
    if (!settings) {
        if (error_.empty())
            error_ = "there is no series " + series;
        return std::nullopt;
    }
    out.settings = *settings;
    const auto expired = run(
        "UPDATE nyra_serials SET state = 'unknown' WHERE series = $1 AND state = 'reserved' AND "
        "lease_until < " +
            std::string(db_->nowSeconds()) + " RETURNING id",
        {series});
    const auto next = run("SELECT next_id FROM nyra_series WHERE name = $1", {series});
    const auto counts =
        run("SELECT station, state, COUNT(*) FROM nyra_serials WHERE series = $1 "
            "GROUP BY station, state ORDER BY station, state",
            {series});
    const auto freed =
        run("SELECT id FROM nyra_serials WHERE series = $1 AND reusable = 1 ORDER BY id", {series});
    if (!expired || !next || next->empty() || !counts || !freed)
        return std::nullopt;
    for (const SqlRow& row : *expired)
        out.expired.push_back(number(row[0]));
    out.nextId = number(next->front()[0]);
    for (const SqlRow& row : *counts) {
        const std::uint64_t n = number(row[2]);
        out.perState[row[1].value_or("")] += n;
        out.perStation[row[0].value_or("")][row[1].value_or("")] += n;
    }
    for (const SqlRow& row : *freed)
        out.freed.push_back(number(row[0]));
    return out;
}

std::string shownUrl(const std::string& url) {
    std::string out = url;
    // postgresql://user:password@host
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t at = out.find('@', scheme + 3);
        const std::size_t slash = out.find('/', scheme + 3);
        const std::size_t colon = out.find(':', scheme + 3);
        if (at != std::string::npos && (slash == std::string::npos || at < slash) &&
            colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=secret&...
    for (std::size_t p = out.find("password="); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        const std::size_t begin = p + 9;
        const std::size_t end = std::min(out.find('&', begin), out.size());
        out.replace(begin, end - begin, "***");
    }
    return out;
}

std::unique_ptr<SerialStore> openSerialStore(const std::string& url, std::string& error) {
    std::unique_ptr<SqlConnection> connection;
    std::string reason;
    if (url.starts_with("sqlite:")) {
        connection = SqliteConnection::open(url.substr(7), reason);
    } else if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        connection = PostgresConnection::open(url, reason);
    } else {
        error = shownUrl(url) + ": a serial-number store is sqlite:PATH or postgresql://...";
        return nullptr;
    }
    if (!connection) {
        error = shownUrl(url) + ": " + reason;
        return nullptr;
    }
    auto store = std::make_unique<SerialStore>(std::move(connection));
    if (!store->prepare()) {
        error = shownUrl(url) + ": " + store->error();
        return nullptr;
    }
    return store;
}

}  // namespace nyra
