/*
 * Sends real HTTP requests through httpGet to a one-shot server on the loopback interface and
 * checks the status, the body and the request line. The server's thread accepts one connection,
 * reads the request head, writes the prepared response and closes. Each test creates NoProxy
 * first, so the variables are in place when the transfer starts. The last test has no server and
 * expects the result of a failed connection.
 */
#include "AppTestSupport.h"
#include "app/Updates.h"

#include <thread>

using namespace OkariTest;

namespace
{
    /** Answers one request on the loopback interface with a fixed response. */
    class LoopbackServer
    {
    public:
        explicit LoopbackServer (std::string response)
        {
            // Port 0 lets the system pick a free port, which url() then reads back, so tests
            // running side by side do not compete for a fixed one.
            listening = listener.createListener (0, "127.0.0.1");
            thread = std::thread ([this, r = std::move (response)]
                                  { serve (r); });
        }

        ~LoopbackServer()
        {
            // Closed before the join, so that a thread still waiting for a connection can finish;
            // joining first could block when no client ever came.
            listener.close();

            if (thread.joinable())
                thread.join();
        }

        bool isListening() const { return listening; }
        juce::String url() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/okari/updates/stable.json"; }

        /** What the client sent, once the exchange is over. */
        std::string request()
        {
            // received is written by the server thread without a lock, so it may be read only
            // after the join. Called before a client has connected, this blocks.
            if (thread.joinable())
                thread.join();

            return received;
        }

    private:
        void serve (const std::string& response)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                return;

            char buffer[4096];

            // A GET ends with the blank line after its headers. The whole text is searched each
            // time, since that line may be split between two reads.
            while (received.find ("\r\n\r\n") == std::string::npos)
            {
                if (client->waitUntilReady (true, 10000) != 1)
                    break;

                auto const n = client->read (buffer, sizeof (buffer), false);

                if (n <= 0)
                    break;

                received.append (buffer, (size_t)n);
            }

            for (size_t sent = 0; sent < response.size();)
            {
                // A write may take only part of the data, so the rest is sent from where it
                // stopped; an error or a closed connection ends the loop.
                auto const n = client->write (response.data() + sent, (int)(response.size() - sent));

                if (n <= 0)
                    break;

                sent += (size_t)n;
            }

            client->close();
        }

        juce::StreamingSocket listener;
        bool listening = false;
        std::string received;
        std::thread thread;
    };

    std::string httpResponse (int status, const char* reason, const std::string& body)
    {
        return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: "
               + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // A proxy from the environment would take the request elsewhere.
    struct NoProxy
    {
        ScopedEnv a{ "no_proxy", "*" }, b{ "NO_PROXY", "*" };
    };
} // namespace

TEST (HttpGet, ReadsStatusAndBodyFromALoopbackServer)
{
    NoProxy noProxy;
    std::string const body = "{\"version\": \"1.0.1\"}";
    LoopbackServer server (httpResponse (200, "OK", body));
    ASSERT_TRUE (server.isListening());

    auto const result = Okari::Updates::httpGet (server.url());
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.statusCode, 200);
    EXPECT_EQ (result.body, juce::String (body));
    // With start position 0, rfind can match only at the very beginning, so 0u means the request
    // starts with this line.
    EXPECT_EQ (server.request().rfind ("GET /okari/updates/stable.json ", 0), 0u) << server.request();
}

TEST (HttpGet, ReportsErrorStatusesAsReceived)
{
    NoProxy noProxy;
    LoopbackServer server (httpResponse (404, "Not Found", "missing"));
    ASSERT_TRUE (server.isListening());

    auto const result = Okari::Updates::httpGet (server.url());
    // ok tells that a response arrived, not that it was a success; callers have to look at
    // statusCode as well.
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.statusCode, 404);
}

// The reply is refused whole (readFeedBody's own tests show it stops
// reading past the bound); an empty body is no feed.
TEST (HttpGet, AReplyOverTheLimitGivesNoBody)
{
    NoProxy noProxy;
    LoopbackServer server (httpResponse (200, "OK", std::string (Okari::Updates::maxFeedBytes * 2, 'x')));
    ASSERT_TRUE (server.isListening());

    auto const result = Okari::Updates::httpGet (server.url());
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.statusCode, 200);
    EXPECT_TRUE (result.body.isEmpty());
}

TEST (HttpGet, NoServerGivesNoResponse)
{
    NoProxy noProxy;
    int port = 0;
    {
        // Binding a port and closing it again at the end of this block yields a port number on
        // which nothing listens.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }

    auto const result = Okari::Updates::httpGet ("http://127.0.0.1:" + juce::String (port) + "/feed");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.statusCode, 0);
    EXPECT_TRUE (result.body.isEmpty());
}
