// SPDX-License-Identifier: GPL-3.0-or-later
#include "serials/serial_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "serials/sqlite_connection.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"

namespace nyra {
namespace {

// A store per station, all on one database, as a line of stations has them.
class Line {
public:
    Line(std::string url, std::string series) : url_(std::move(url)), series_(std::move(series)) {}

    SerialStore& station(const std::string& name) {
        auto& store = stores_[name];
        if (!store) {
            std::string error;
            store = openSerialStore(url_, error);
            EXPECT_TRUE(store) << error;
            SeriesRequest request;
            request.start = start;
            request.increment = increment;
            request.idLength = idLength;
            request.dataChecksum = "0x1234";
            EXPECT_TRUE(store->openSeries(series_, request)) << store->error();
        }
        return *store;
    }
    std::optional<std::uint64_t> reserve(const std::string& name, std::int64_t lease = 600) {
        return station(name).reserve(series_, {name, "P-" + name, "W25X40"}, "t", lease);
    }
    bool finish(const std::string& name, std::uint64_t id, ChipOutcome outcome) {
        return station(name).finish(series_, id, name, outcome, "W25X40", "0x1234", "t");
    }
    std::map<std::uint64_t, std::string> states(const std::string& name = "A") {
        std::map<std::uint64_t, std::string> out;
        const auto records = station(name).list(series_);
        EXPECT_TRUE(records) << station(name).error();
        for (const IdRecord& r : records.value_or(std::vector<IdRecord>{}))
            out[r.id] = r.state;
        return out;
    }
    const std::string& series() const { return series_; }

    std::uint64_t start = 0;
    std::uint64_t increment = 1;
    int idLength = 4;

private:
    std::string url_;
    std::string series_;
    std::map<std::string, std::unique_ptr<SerialStore>> stores_;
};

using Ids = std::vector<std::optional<std::uint64_t>>;
constexpr std::optional<std::uint64_t> kRefused = std::nullopt;

struct Case {
    const char* name;
    std::function<void(Line&)> run;
};

const Case kCases[] = {
    {"AFailedChipsIdGoesToTheNextChipOfAnyStation",
     [](Line& line) {
         EXPECT_EQ(line.reserve("A"), 0u);
         EXPECT_TRUE(line.finish("A", 0, ChipOutcome::Failed));
         EXPECT_EQ(line.reserve("B"), 0u);
         EXPECT_EQ(line.reserve("A"), 1u);
     }},
    {"AnIdNoChipWasWrittenWithGoesBackUnlisted",
     [](Line& line) {
         line.reserve("A");
         EXPECT_TRUE(line.finish("A", 0, ChipOutcome::Returned));
         EXPECT_TRUE(line.states().empty());
         EXPECT_EQ(line.station("A").status(line.series())->freed, std::vector<std::uint64_t>{0});
         EXPECT_EQ(line.reserve("B"), 0u);
     }},
    {"ThePassedIdsAreNeverGivenAgainAndTheLowestFreedGoesFirst",
     [](Line& line) {
         for (const char* s : {"A", "B", "C", "D"})
             line.reserve(s);
         EXPECT_TRUE(line.finish("A", 0, ChipOutcome::Passed));
         EXPECT_TRUE(line.finish("D", 3, ChipOutcome::Failed));
         EXPECT_TRUE(line.finish("B", 1, ChipOutcome::Failed));
         EXPECT_EQ(line.reserve("A"), 1u);
         EXPECT_EQ(line.reserve("A"), 3u);
         EXPECT_EQ(line.reserve("A"), 4u);
         const auto first = line.station("A").list(line.series()).value().front();
         EXPECT_EQ((std::vector<std::string>{first.station, first.programmer, first.chip,
                                             first.dataChecksum}),
                   (std::vector<std::string>{"A", "P-A", "W25X40", "0x1234"}));
         EXPECT_EQ(line.states(), (std::map<std::uint64_t, std::string>{{0, "passed"},
                                                                        {1, "reserved"},
                                                                        {2, "reserved"},
                                                                        {3, "reserved"},
                                                                        {4, "reserved"}}));
     }},
    {"AnUnknownIdWaitsForTheOperatorsRelease",
     [](Line& line) {
         line.reserve("A");
         EXPECT_TRUE(line.finish("A", 0, ChipOutcome::Unknown));
         EXPECT_EQ(line.reserve("B"), 1u);
         SerialStore& store = line.station("B");
         EXPECT_FALSE(store.release(line.series(), 1, "t")) << "reserved, not unknown";
         EXPECT_TRUE(store.release(line.series(), 0, "t")) << store.error();
         EXPECT_FALSE(store.release(line.series(), 0, "t")) << "released once";
         EXPECT_EQ(line.reserve("B"), 0u);
     }},
    {"AStationThatDiedLeavesItsReservationUnknown",
     [](Line& line) {
         line.reserve("A");
         line.reserve("B");
         const auto recovered = line.station("A").recoverStation(line.series(), "A");
         EXPECT_EQ(recovered, std::vector<std::uint64_t>{0});
         EXPECT_EQ(line.reserve("C"), 2u);
         EXPECT_FALSE(line.finish("A", 0, ChipOutcome::Passed)) << "no longer its own";
         EXPECT_FALSE(line.finish("C", 1, ChipOutcome::Passed)) << "another station's";
         EXPECT_EQ(line.states()[0], "unknown");
         EXPECT_EQ(line.states()[1], "reserved");
     }},
    {"ALeaseThatRanOutTurnsUnknownAtTheNextStatus",
     [](Line& line) {
         line.reserve("A", -1);
         line.reserve("B");
         const SeriesStatus status = line.station("C").status(line.series()).value();
         EXPECT_EQ(status.expired, std::vector<std::uint64_t>{0});
         EXPECT_EQ(status.nextId, 2u);
         EXPECT_EQ(status.perState.at("unknown"), 1u);
         EXPECT_EQ(status.perStation.at("B").at("reserved"), 1u);
         EXPECT_TRUE(line.station("B").renew(line.series(), "B", -1));
         EXPECT_EQ(line.station("C").status(line.series())->expired, std::vector<std::uint64_t>{1});
     }},
    {"StartIncrementAndLengthBoundTheIds",
     [](Line& line) {
         line.start = 249;
         line.increment = 3;
         line.idLength = 1;
         EXPECT_EQ((Ids{line.reserve("A"), line.reserve("A"), line.reserve("A")}),
                   (Ids{249u, 252u, 255u}));
         EXPECT_EQ(line.reserve("A"), kRefused) << "258 does not fit in one byte";
         EXPECT_NE(line.station("A").error().find("used up"), std::string::npos);
         EXPECT_TRUE(line.finish("A", 252, ChipOutcome::Failed));
         EXPECT_EQ(line.reserve("B"), 252u) << "a freed ID is still given";
     }},
    {"ALaterRunContinuesTheSeriesAndRefusesOtherSettings",
     [](Line& line) {
         line.start = 7;
         line.reserve("A");
         SerialStore& store = line.station("A");
         SeriesRequest same;
         same.dataChecksum = "0x1234";
         const auto stored = store.openSeries(line.series(), same);
         ASSERT_TRUE(stored) << store.error();
         EXPECT_EQ(stored->start, 7u);
         SeriesRequest other = same;
         other.start = 8;
         other.dataChecksum = "0x9999";
         EXPECT_FALSE(store.openSeries(line.series(), other));
         EXPECT_NE(store.error().find("--start (stored 7, given 8)"), std::string::npos)
             << store.error();
         EXPECT_NE(store.error().find("checksum (stored 0x1234, given 0x9999)"), std::string::npos);
         EXPECT_EQ(line.reserve("A"), 8u) << "the refused run took nothing";
     }},
};

void runEveryCase(const std::string& url) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Line line(url, c.name);
        c.run(line);
    }
}

// Stations reserving and finishing at once: no ID is ever held by two
// chips, every failed ID comes back, and the numbers stay dense.
void runConcurrentStations(const std::string& url, int stations, int chipsEach) {
    std::mutex mutex;
    std::multiset<std::uint64_t> passed;
    std::set<std::uint64_t> heldNow;
    bool doubleHeld = false;
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
        threads.emplace_back([&, s] {
            Line line(url, "concurrent");
            const std::string name = "S" + std::to_string(s);
            for (int i = 0; i < chipsEach; ++i) {
                const auto id = line.reserve(name);
                ASSERT_TRUE(id) << line.station(name).error();
                {
                    std::lock_guard lock(mutex);
                    doubleHeld |= !heldNow.insert(*id).second;
                }
                const bool fails = (i + s) % 4 == 3;
                {
                    std::lock_guard lock(mutex);
                    heldNow.erase(*id);
                    if (!fails)
                        passed.insert(*id);
                }
                ASSERT_TRUE(
                    line.finish(name, *id, fails ? ChipOutcome::Failed : ChipOutcome::Passed))
                    << line.station(name).error();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(doubleHeld);
    EXPECT_EQ(std::set<std::uint64_t>(passed.begin(), passed.end()).size(), passed.size());
    Line check(url, "concurrent");
    const std::vector<IdRecord> records =
        check.station("check").list("concurrent").value_or(std::vector<IdRecord>{});
    std::size_t passedInStore = 0;
    for (const IdRecord& r : records)
        passedInStore += r.state == "passed";
    EXPECT_EQ(passedInStore, passed.size());
    // Failed IDs were given again: no gap beyond the last chips' failures.
    EXPECT_LE(records.size(), passed.size() + static_cast<std::size_t>(stations));
}

TEST(SqliteSerialStore, EveryRuleHolds) {
    TempDir dir;
    runEveryCase("sqlite:" + dir.file("serials.db"));
}

TEST(SqliteSerialStore, ConcurrentStationsNeverShareAnId) {
    TempDir dir;
    runConcurrentStations("sqlite:" + dir.file("serials.db"), 4, 25);
}

TEST(PostgresSerialStore, EveryRuleHoldsAndStationsNeverShareAnId) {
    testing::PostgresServer server;
    ASSERT_TRUE(server.running()) << server.error();
    runEveryCase(server.url());
    runConcurrentStations(server.url(), 8, 15);
}

TEST(PostgresSerialStore, AServerThatStoppedRefusesThenServesAgain) {
    testing::PostgresServer server;
    ASSERT_TRUE(server.running()) << server.error();
    Line line(server.url(), "restart");
    EXPECT_EQ(line.reserve("A"), 0u);
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(line.reserve("A"), kRefused);
    EXPECT_FALSE(line.station("A").error().empty());
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_TRUE(line.finish("A", 0, ChipOutcome::Passed)) << line.station("A").error();
    EXPECT_EQ(line.reserve("A"), 1u);
}

TEST(SerialStoreUrl, RefusedOrShownWithoutItsPassword) {
    std::string error;
    EXPECT_FALSE(openSerialStore("mysql://x", error));
    EXPECT_NE(error.find("sqlite:PATH or postgresql://"), std::string::npos);
    EXPECT_FALSE(openSerialStore("postgresql://u:secret@127.0.0.1:1/db?password=other", error));
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("other"), std::string::npos) << error;
    EXPECT_EQ(shownUrl("postgresql://u:pw@h:5/d"), "postgresql://u:***@h:5/d");
    EXPECT_EQ(shownUrl("postgresql://u@h/d?sslmode=require&password=pw"),
              "postgresql://u@h/d?sslmode=require&password=***");
    EXPECT_EQ(shownUrl("postgresql://:pw@h/d"), "postgresql://:***@h/d");
    EXPECT_EQ(shownUrl("sqlite:/tmp/a:b@c"), "sqlite:/tmp/a:b@c");
    EXPECT_FALSE(openSerialStore("sqlite:/nonexistent/folder/serials.db", error));
    EXPECT_NE(error.find("/nonexistent/folder/serials.db"), std::string::npos) << error;
}

TEST(SerialStoreSchema, ANewerDatabaseIsRefused) {
    TempDir dir;
    const std::string url = "sqlite:" + dir.file("serials.db");
    std::string error;
    ASSERT_TRUE(openSerialStore(url, error)) << error;
    {
        std::string reason;
        auto db = SqliteConnection::open(dir.file("serials.db"), reason);
        ASSERT_TRUE(db->run("UPDATE nyra_schema SET version = 99", {}));
    }
    EXPECT_FALSE(openSerialStore(url, error));
    EXPECT_NE(error.find("version 99"), std::string::npos) << error;
}

// A database that refuses a statement: every operation fails with its reason
// and leaves no transaction open.
class RefusingConnection final : public SqlConnection {
public:
    explicit RefusingConnection(int goodStatements) : good_(goodStatements) {}
    std::optional<std::vector<SqlRow>> run(const std::string& sql,
                                           const std::vector<SqlValue>&) override {
        if (sql == "ROLLBACK") {
            ++rollbacks;
            return std::vector<SqlRow>{};
        }
        // Every good statement answers one row, so each operation goes its whole way.
        if (good_-- > 0)
            return std::vector<SqlRow>{SqlRow(8, SqlValue("1"))};
        refused = true;
        error_ = "disk I/O error";
        return std::nullopt;
    }
    bool beginWrite() override { return run("BEGIN", {}).has_value(); }
    const char* schemaLock() const override { return ""; }
    const char* lockFreedRows() const override { return ""; }
    const char* nowSeconds() const override { return "0"; }
    const std::string& error() const override { return error_; }
    int rollbacks = 0;
    bool refused = false;

private:
    int good_;
    std::string error_;
};

TEST(SerialStoreFailures, EveryOperationReportsTheDatabasesReason) {
    using Operation = std::function<bool(SerialStore&)>;
    const std::pair<const char*, Operation> operations[] = {
        {"prepare", [](SerialStore& s) { return s.prepare(); }},
        {"open", [](SerialStore& s) { return s.openSeries("x", {}).has_value(); }},
        {"reserve",
         [](SerialStore& s) {
             return s.reserve("x", {"A", "", ""}, "t").has_value();
         }},
        {"finish",
         [](SerialStore& s) { return s.finish("x", 1, "A", ChipOutcome::Passed, "", "", "t"); }},
        {"release", [](SerialStore& s) { return s.release("x", 1, "t"); }},
        {"recover", [](SerialStore& s) { return s.recoverStation("x", "A").has_value(); }},
        {"list", [](SerialStore& s) { return s.list("x").has_value(); }},
        {"status", [](SerialStore& s) { return s.status("x").has_value(); }},
        {"renew", [](SerialStore& s) { return s.renew("x", "A"); }},
    };
    // A later statement refused: still a failure with its reason, never a
    // success, and no transaction left open to hold the other stations up.
    for (const auto& [name, operation] : operations) {
        for (int good = 1; good < 8; ++good) {
            SCOPED_TRACE(std::string(name) + " after " + std::to_string(good));
            auto connection = std::make_unique<RefusingConnection>(good);
            const RefusingConnection& seen = *connection;
            SerialStore store(std::move(connection));
            const bool done = operation(store);
            if (seen.refused) {
                EXPECT_FALSE(done);
                EXPECT_EQ(store.error(), "disk I/O error");
                EXPECT_GE(seen.rollbacks, 1);
            } else if (!done) {
                EXPECT_FALSE(store.error().empty());
            }
        }
    }
    // At the first statement, each one fails.
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        SerialStore store(std::make_unique<RefusingConnection>(0));
        EXPECT_FALSE(operation(store));
        EXPECT_EQ(store.error(), "disk I/O error");
    }
}

}  // namespace
}  // namespace nyra
