#pragma once

#include "JackServer.h"

#include <gtest/gtest.h>

#include <memory>

// The application's audio side on a private JACK server of the test's own; skipped where jackd is
// missing. The holder goes before the server.
class ApplicationOnJack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!JackServer::available())
            GTEST_SKIP() << "jackd is missing (bash tools/install-deps.sh)";
        ASSERT_TRUE(server.start()) << "jackd did not start";
        onJack = std::make_unique<HolderOnJack>();
    }

    JackServer server;
    std::unique_ptr<HolderOnJack> onJack;
};
