// A real PostgreSQL 15 server for the fleet tests: initdb in a temporary
// folder (as the postgres user when the tests run as root), password
// authentication, a Unix socket only. Stopped when the object goes, and by a
// watchdog should the test program die without unwinding.
#ifndef MEROVIN_TESTS_FLEET_POSTGRES_SERVER_H
#define MEROVIN_TESTS_FLEET_POSTGRES_SERVER_H

#include <memory>
#include <string>

namespace fleettest {

class PostgresServer {
public:
    static bool Available();  // the server binaries are installed
    // Starts a server; on failure the test fails and server() is null.
    static std::unique_ptr<PostgresServer> Start();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    const std::string& password() const { return password_; }
    const std::string& socketDir() const { return dir_; }
    // A fresh database of the user merovin; its name.
    std::string CreateDatabase();
    // psql's unaligned output of one statement on database db.
    std::string Psql(const std::string& db, const std::string& sql);

private:
    PostgresServer() = default;
    std::string AsServerUser() const;

    std::string dir_;
    std::string password_;
    bool root_ = false;
    int databases_ = 0;
};

}  // namespace fleettest

#endif
