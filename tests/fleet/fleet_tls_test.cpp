// The fleet over TCP: TLS with the server's certificate and name checked
// unless the URL or PGSSLMODE says otherwise, and a password written in the
// URL warned about. Real servers on 127.0.0.1, one plain and one with TLS.
#include "postgres_server.h"

#include "support/test_os.h"
#include "support/test_support.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fleettest {
namespace {

using tooltest::Outcome;

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort() {
    // The zeroed address leaves sin_port at 0, so bind lets the system choose an unused port and
    // getsockname reads back which one. If either call fails, the result is 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // The port has to be given up before a server can bind it, so another program may take it in
    // between; StartOnTcp retries for that reason.
    close(fd);
    return port;
}

// A server on a free port; a port taken meanwhile by another program is tried again.
std::unique_ptr<PostgresServer> StartOnTcp(int* port, const std::string& tlsDir) {
    // Each attempt asks for a new port, and *port keeps the last one tried even when all three
    // fail and the result is null.
    for (int attempt = 0; attempt < 3; ++attempt) {
        *port = FreePort();
        ::testing::ScopedTrace trace(__FILE__, __LINE__, "port " + std::to_string(*port));
        if (auto server = PostgresServer::Start(*port, tlsDir)) return server;
    }
    return nullptr;
}

// SetUp makes a new CA and server certificate for each test, in a directory that outlives the
// servers, which are locals of the test body.
class FleetTls : public ::testing::Test {
protected:
    void SetUp() override {
        // A CA of the test's own, and a certificate for the name localhost signed by it.
        const std::string d = tooltest::Quote(tls_.path());
        std::string out;
        ASSERT_EQ(testsupport::RunCommand(
                      "(cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=merovin-test-ca"
                          " -keyout ca.key -out ca.crt"
                          " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key"
                          " -out server.csr"
                          " && printf 'subjectAltName=DNS:localhost\\n' > san.ext"
                          " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2"
                          " -extfile san.ext -out server.crt) 2>&1",
                      &out, true),
                  0)
            << out;
    }

    // The password travels in PGPASSWORD, so the URL stays free of it. env is either empty or a
    // further NAME=value assignment, appended after a space.
    Outcome Hosts(const std::string& url, const std::string& env, const PostgresServer& server) const {
        return tooltest::Merovin({"fleet", "hosts", "--fleet", url},
                                 {"PGPASSWORD=" + tooltest::Quote(server.password()) + " " + env});
    }

    testsupport::TempDir tls_;
};

TEST_F(FleetTls, OverTcpTheServersCertificateIsCheckedUnlessToldOtherwise) {
    int plainPort = 0, tlsPort = 0;
    auto plain = StartOnTcp(&plainPort, "");
    auto tls = StartOnTcp(&tlsPort, tls_.path());
    ASSERT_TRUE(plain && tls);
    const std::string plainDb = plain->CreateDatabase(), tlsDb = tls->CreateDatabase();
    const std::string plainUrl = "postgresql://merovin@127.0.0.1:" + std::to_string(plainPort) + "/" + plainDb;
    const std::string tlsUrl = "postgresql://merovin@localhost:" + std::to_string(tlsPort) + "/" + tlsDb;
    const std::string caFile = tls_.file("ca.crt");
    const struct {
        const char* what;
        std::string url;
        std::string env;
        const PostgresServer* server;
        bool connects;
    } cases[] = {
        {"a plain server, nothing said", plainUrl, "", plain.get(), false},
        {"a plain server, sslmode=disable in the URL", plainUrl + "?sslmode=disable", "", plain.get(), true},
        {"a plain server, PGSSLMODE=disable", plainUrl, "PGSSLMODE=disable", plain.get(), true},
        {"TLS, the CA unknown", tlsUrl, "", tls.get(), false},
        {"TLS, the CA given", tlsUrl + "?sslrootcert=" + caFile, "", tls.get(), true},
        {"TLS, the CA given, the server's name not in its certificate",
         "postgresql://merovin@127.0.0.1:" + std::to_string(tlsPort) + "/" + tlsDb + "?sslrootcert=" + caFile, "",
         tls.get(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = Hosts(c.url, c.env, *c.server);
        // Judged by the message, not the exit status, so a failure after connecting would not pass
        // for a refused connection.
        const bool connected = run.err.find("cannot connect to the fleet store") == std::string::npos;
        EXPECT_EQ(connected, c.connects) << run.out << run.err;
        if (!c.connects) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("sslmode=verify-full"), std::string::npos) << run.err;
        }
        // Checked in every case, since a connection error could quote its settings.
        EXPECT_EQ(run.err.find(c.server->password()), std::string::npos) << "a password was shown";
    }
}

TEST_F(FleetTls, APasswordInTheUrlWorksAndIsWarnedAbout) {
    auto server = PostgresServer::Start();
    ASSERT_TRUE(server);
    const std::string db = server->CreateDatabase();
    std::string encoded;
    // Every byte but letters and digits is percent-encoded, as '@', ':' or '/' would otherwise
    // split the URL: '@' becomes %40. The unsigned type keeps isalnum defined and the hex at two
    // digits, which with '%' and the terminator fill hex exactly.
    for (unsigned char c : server->password()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    // The URL names no host after '@'; the host parameter gives the socket directory instead, so
    // TCP and certificates play no part here.
    const std::string socket = "/" + db + "?host=" + server->socketDir();
    Outcome written = tooltest::Merovin({"fleet", "hosts", "--fleet", "postgresql://merovin:" + encoded + "@" + socket});
    EXPECT_NE(written.err.find("warning: the password in the fleet URL can be read by every user"), std::string::npos)
        << written.err;
    EXPECT_EQ(written.err.find("cannot connect"), std::string::npos) << written.err;
    // The same URL without the password, as a control: the warning must come from the password
    // being written there, not from the user name or the socket.
    Outcome unwritten = tooltest::Merovin({"fleet", "hosts", "--fleet", "postgresql://merovin@" + socket},
                                          {"PGPASSWORD=" + tooltest::Quote(server->password())});
    EXPECT_EQ(unwritten.err.find("warning"), std::string::npos) << unwritten.err;
    EXPECT_EQ(unwritten.err.find("cannot connect"), std::string::npos) << unwritten.err;
}

}  // namespace
}  // namespace fleettest
