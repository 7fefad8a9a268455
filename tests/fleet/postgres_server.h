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
    // Starts a server; on failure the test fails and server() is null. With a
    // port it also listens on 127.0.0.1:port (password authentication), and
    // with tlsDir (server.crt and server.key there) it offers TLS.
    static std::unique_ptr<PostgresServer> Start(int port = 0, const std::string& tlsDir = "");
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
    int port_ = 0;  // of the socket too: PostgreSQL names it after the port
    bool root_ = false;
    int databases_ = 0;
};

}  // namespace fleettest

#endif
