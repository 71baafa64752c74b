#include "support/server.hpp"

#include <stdexcept>

#include "support/database.hpp"

namespace testing_support {

ServerProcess::ServerProcess(ServerOptions options) {
    std::string dir = options.workDir.empty() ? std::string(WO_SOURCE_DIR) + "/src/backend" : options.workDir;
    process_.Start({WO_SERVER_BIN}, dir, options.env);
    if (options.waitForPort && !WaitForPort(8080, options.startTimeout)) {
        throw std::runtime_error("server did not open port 8080; stderr:\n" + process_.Stderr());
    }
}

std::map<std::string, std::string> DefaultServerEnv() {
    auto env = TestDatabase::Get().Env();
    env["JWT_SECRET"] = kTestJwtSecret;
    return env;
}

}  // namespace testing_support
