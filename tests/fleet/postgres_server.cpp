#include "postgres_server.h"

#include "support/test_support.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fleettest {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin";

}  // namespace

bool PostgresServer::Available() {
    return std::filesystem::exists(kBin + "/initdb") && std::filesystem::exists(kBin + "/pg_ctl") &&
           std::filesystem::exists(kBin + "/psql");
}

// initdb and pg_ctl refuse to run as root, so as root their commands get this prefix. The trailing
// space lets it be put directly before a program's path.
std::string PostgresServer::AsServerUser() const { return root_ ? "runuser -u postgres -- " : ""; }

std::unique_ptr<PostgresServer> PostgresServer::Start(int port, const std::string& tlsDir) {
    std::unique_ptr<PostgresServer> server(new PostgresServer);
    char pattern[] = "/tmp/merovin-pgtest.XXXXXX";  // short: a socket path has a length limit
    if (!mkdtemp(pattern)) {
        ADD_FAILURE() << "cannot make a folder for the server";
        return nullptr;
    }
    server->dir_ = pattern;
    server->root_ = geteuid() == 0;
    server->port_ = port;
    server->password_ = "pw-'\\\"" + std::to_string(getpid());  // quotes and a backslash: passed, never printed
    const std::string& dir = server->dir_;
    testsupport::WriteFile(dir + "/pw", server->password_ + "\n");
    std::string owner = server->root_ ? "chown postgres " + tooltest::Quote(dir) + " " + tooltest::Quote(dir + "/pw") + " && " : "";
    std::string as = server->AsServerUser();
    std::string listen = "-c listen_addresses=''";
    if (port) listen = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port);
    if (!tlsDir.empty()) {
        // The server reads its key only when no one else may.
        for (const char* file : {"server.crt", "server.key"})
            std::filesystem::copy_file(tlsDir + "/" + file, dir + "/" + file);
        std::filesystem::permissions(dir + "/server.key", std::filesystem::perms::owner_read);
        if (server->root_) owner += "chown postgres " + tooltest::Quote(dir + "/server.crt") + " " +
                                    tooltest::Quote(dir + "/server.key") + " && ";
        listen += " -c ssl=on -c ssl_cert_file=" + dir + "/server.crt -c ssl_key_file=" + dir + "/server.key";
    }
    std::string out;
    int status = testsupport::RunCommand(
        "chmod 755 " + tooltest::Quote(dir) + " && " + owner + as + kBin + "/initdb -D " + tooltest::Quote(dir + "/data") +
            " -U merovin --auth-local=scram-sha-256 --auth-host=" + (port ? "scram-sha-256" : "reject") +
            " --pwfile=" + tooltest::Quote(dir + "/pw") + " >/dev/null && " + as + kBin + "/pg_ctl -D " +
            tooltest::Quote(dir + "/data") + " -o \"-k " + dir + " " + listen + " -c fsync=off\" -l " +
            tooltest::Quote(dir + "/log") + " -w start >/dev/null",
        &out, true);
    std::filesystem::remove(dir + "/pw");
    if (status != 0) {
        ADD_FAILURE() << "the PostgreSQL server did not start:\n" << out << testsupport::ReadFile(dir + "/log");
        return nullptr;  // the destructor removes what initdb left
    }
    // Should this program die without unwinding, stop the server anyway.
    testsupport::RunCommand("setsid sh -c 'while kill -0 " + std::to_string(getpid()) +
                            " 2>/dev/null; do sleep 1; done; " + as + kBin + "/pg_ctl -D " +
                            tooltest::Quote(dir + "/data") + " -m immediate stop; rm -rf " + tooltest::Quote(dir) +
                            "' >/dev/null 2>&1 </dev/null &");
    return server;
}

PostgresServer::~PostgresServer() {
    // The server keeps this file while it runs, so a failed start does not lead to a pointless
    // stop.
    if (std::filesystem::exists(dir_ + "/data/postmaster.pid"))
        testsupport::RunCommand(AsServerUser() + kBin + "/pg_ctl -D " + tooltest::Quote(dir_ + "/data") +
                                " -m fast stop >/dev/null 2>&1");
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PostgresServer::CreateDatabase() {
    // The counter belongs to this server, so names run fleet1, fleet2 and never repeat on it.
    std::string name = "fleet" + std::to_string(++databases_);
    Psql("postgres", "CREATE DATABASE " + name);
    return name;
}

std::string PostgresServer::Psql(const std::string& db, const std::string& sql) {
    std::string out;
    int status = testsupport::RunCommand("PGPASSWORD=" + tooltest::Quote(password_) + " " + kBin + "/psql -X -At -h " +
                                             tooltest::Quote(dir_) + (port_ ? " -p " + std::to_string(port_) : "") +
                                             " -U merovin -d " + tooltest::Quote(db) + " -c " +
                                             tooltest::Quote(sql),
                                         &out, true);
    EXPECT_EQ(status, 0) << sql << "\n" << out;
    return out;
}

}  // namespace fleettest
