// A body made as it is read: the refill hook runs once each time the server
// has taken everything written, and not again until the producer writes or
// ends; ending or detaching drops it.

#include "platform/http/stream_body.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StreamBodyTest, RefillRunsOncePerDrainUntilTheProducerWritesOrEnds) {
    platform::http::StreamBody body(1024);
    int refills = 0;
    body.OnDrained([&] { ++refills; });
    ASSERT_TRUE(body.Write("page 1"));
    std::string out;
    EXPECT_FALSE(body.Take(out));
    EXPECT_EQ(out, "page 1");
    EXPECT_EQ(refills, 1);
    // Nothing written since: the page asked for is still being made.
    EXPECT_FALSE(body.Take(out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(refills, 1);

    ASSERT_TRUE(body.Write("page 2"));
    EXPECT_FALSE(body.Take(out));
    EXPECT_EQ(out, "page 2");
    EXPECT_EQ(refills, 2);

    ASSERT_TRUE(body.Write("last"));
    body.End();
    EXPECT_TRUE(body.Take(out));
    EXPECT_EQ(out, "last");
    EXPECT_EQ(refills, 2) << "an ended stream asks for nothing more";
}

TEST(StreamBodyTest, ADetachedStreamNeitherRefillsNorTakesWrites) {
    platform::http::StreamBody body(1024);
    int refills = 0;
    body.OnDrained([&] { ++refills; });
    body.Detach();
    std::string out;
    EXPECT_TRUE(body.Take(out));
    EXPECT_EQ(refills, 0);
    EXPECT_FALSE(body.Write("late page"));
}

}  // namespace
