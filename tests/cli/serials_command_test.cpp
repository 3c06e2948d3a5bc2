// SPDX-License-Identifier: GPL-3.0-or-later
// kvq-cli serials list, status and release over a series in a store.
#include "serials_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "batch_command.h"
#include "detect_command.h"
#include "serials/serial_store.h"
#include "support/temp_dir.h"

namespace nyra::cli {
namespace {

struct Said {
    int status;
    std::string out, err;
};

class SerialsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store = openSerialStore(url, error);
        ASSERT_TRUE(store) << error;
        SeriesRequest request;
        request.start = 100;
        request.dataChecksum = "00000001F4";
        ASSERT_TRUE(store->openSeries("line", request));
        // 100 passed, 101 failed (free again), 102 unknown, 103 reserved.
        for (const char* station : {"A", "B", "A", "B"})
            ASSERT_TRUE(store->reserve("line", {station, "4711", "W25X40"}, "2026-12-10 10:00:00"));
        store->finish("line", 100, "A", ChipOutcome::Passed, "W25X40", "0000000A01", "t1");
        store->finish("line", 101, "B", ChipOutcome::Failed, "W25X40", "0000000A02", "t2");
        store->finish("line", 102, "A", ChipOutcome::Unknown, "W25X40", "", "t3");
    }
    Said serials(std::vector<std::string> words) {
        std::ostringstream out, err;
        const int status = runSerials(dir.folder(), words, out, err);
        return {status, out.str(), err.str()};
    }

    TempDir dir;
    std::string url = "sqlite:" + dir.file("serials.db");
    std::unique_ptr<SerialStore> store;
};

TEST_F(SerialsCommand, ListsEveryIdGivenOutAsCsvOrJson) {
    const Said csv = serials({"list", "--series", "line", "--serials", url});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "100,passed,A,4711,W25X40,0000000A01,t1\n"
              "101,failed,B,4711,W25X40,0000000A02,t2\n"
              "102,unknown,A,4711,W25X40,,t3\n"
              "103,reserved,B,4711,W25X40,,2026-12-10 10:00:00\n");
    const Said json = serials({"list", "--json", "--series", "line", "--serials", url});
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"id\":100,\"state\":\"passed\",\"station\":\"A\",\"programmer\":\"4711\","
              "\"chip\":\"W25X40\",\"data_checksum\":\"0000000A01\",\"time\":\"t1\"}");
}

TEST_F(SerialsCommand, StatusAndReleaseSayWhatTheNextChipGets) {
    const Said status = serials({"status", "--series", "line", "--serials", url});
    EXPECT_EQ(status.status, 0) << status.err;
    for (const char* line :
         {"series line: start 100, increment 1, ID length 4, little-endian, fill address 0, "
          "data checksum 00000001F4\n",
          "next ID: 101 (freed); next new ID 104\n", "freed: 101\n", "unknown: 1\n",
          "station A: passed 1 unknown 1\n", "station B: failed 1 reserved 1\n"})
        EXPECT_NE(status.out.find(line), std::string::npos) << line << status.out;
    const Said json = serials({"status", "--series", "line", "--serials", url, "--json"});
    EXPECT_NE(json.out.find("\"next_id\":104,\"freed\":[101],\"expired\":[]"), std::string::npos)
        << json.out;

    EXPECT_EQ(serials({"release", "--series", "line", "--serials", url, "100"}).status,
              kExitSerialStore)
        << "a passed ID is never released";
    const Said released = serials({"release", "--series", "line", "--serials", url, "102"});
    EXPECT_EQ(released.status, 0) << released.err;
    EXPECT_EQ(store->reserve("line", {"C", "", ""}, "t"), 101u);
    EXPECT_EQ(store->reserve("line", {"C", "", ""}, "t"), 102u) << "released, so given again";
}

TEST_F(SerialsCommand, UsageErrorsAndAStoreThatCannotBeUsed) {
    const std::pair<std::vector<std::string>, int> rows[] = {
        {{}, kExitUsage},
        {{"list"}, kExitUsage},
        {{"drop", "--series", "line"}, kExitUsage},
        {{"release", "--series", "line"}, kExitUsage},
        {{"release", "--series", "line", "x1"}, kExitUsage},
        {{"list", "--series", "line", "--bogus"}, kExitUsage},
        {{"status", "--series", "nope", "--serials", url}, kExitSerialStore},
        {{"list", "--series", "line", "--serials", "postgresql://u:secret@127.0.0.1:1/x"},
         kExitSerialStore},
    };
    for (const auto& [words, expected] : rows) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const Said run = serials(words);
        EXPECT_EQ(run.status, expected) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace nyra::cli
