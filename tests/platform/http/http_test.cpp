/*
 * Drives HttpPost, HttpIsValidUrl and HttpIsNetworkAvailable against a CLocalHttpServer on
 * loopback. Each test starts a server with the status it answers (0 for none) and posts to its
 * Url(). It then checks the returned bool, the status written back and, where the request arrived,
 * what the server recorded through WaitForRequest.
 */
#include "platform/http/http.h"

#include "tests/platform/http/localhttpserver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 5 s connect limit and a 20 s overall limit end a post that hangs;
// AServerThatNeverAnswersEndsAtTheTimeout lowers the overall one to 1 s.
sHttpPost MakePost(const std::string& url, const std::string& body)
{
    sHttpPost post;
    post.Url = url;
    post.UserAgent = "Glimra test";
    post.ContentType = "text/xml";
    post.Body = body;
    post.ConnectTimeoutSeconds = 5;
    post.TimeoutSeconds = 20;
    return post;
}

// A port on which nothing listens: bound to a socket that is closed again.
int ClosedPort()
{
    int port = 0;
    {
        CLocalHttpServer server;
        port = server.Port();
    }
    // The server's destructor has closed its listening socket by now, so this port no longer
    // accepts connections.
    return port;
}

TEST(HttpTest, PostSendsMethodHeadersAndTheExactBody)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // Longer than a packet's worth, with bytes outside ASCII and a NUL inside.
    std::string body = "<zqstats installid=\"\xc3\xa9\"/>";
    // Appended on its own because a '\0' inside the literal would end the std::string built from
    // it.
    body += std::string(1, '\0');
    body += std::string(5000, 'x');

    long status = -1;
    EXPECT_TRUE(HttpPost(MakePost(server.Url() + "/zqstats", body), &status));
    EXPECT_EQ(status, 200);

    sHttpRequest request;
    ASSERT_TRUE(server.WaitForRequest(&request));
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/zqstats");
    EXPECT_EQ(request.Header("content-type"), "text/xml");
    EXPECT_EQ(request.Header("user-agent"), "Glimra test");
    EXPECT_EQ(request.Header("accept"), "*/*");
    // Header gives an empty string for a name not recorded, so this expects no Expect header to
    // have been sent.
    EXPECT_EQ(request.Header("expect"), "");
    EXPECT_EQ(request.Header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(request.Body, body);
}

TEST(HttpTest, OnlyA2xxAnswerCountsAsSent)
{
    const struct {
        int status;
        bool sent;
    } cases[] = {{200, true}, {204, true}, {301, false}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        CLocalHttpServer server(c.status);
        long status = -1;
        EXPECT_EQ(HttpPost(MakePost(server.Url() + "/p", "b"), &status), c.sent) << c.status;
        EXPECT_EQ(status, c.status);
    }
}

TEST(HttpTest, NoServerMeansNotSent)
{
    long status = -1;
    EXPECT_FALSE(HttpPost(MakePost("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p", "b"),
                          &status));
    // Without a connection there is no HTTP answer, so the status must be set to 0 rather than
    // left at -1.
    EXPECT_EQ(status, 0);
}

TEST(HttpTest, AServerThatNeverAnswersEndsAtTheTimeout)
{
    // Status 0 makes the server read and record the request but never reply, so only the client's
    // timeout can end the post.
    CLocalHttpServer server(0);
    sHttpPost post = MakePost(server.Url() + "/p", "body");
    post.TimeoutSeconds = 1;
    long status = -1;
    EXPECT_FALSE(HttpPost(post, &status));
    EXPECT_EQ(status, 0);
    sHttpRequest request;
    EXPECT_TRUE(server.WaitForRequest(&request)); // it was delivered, only never answered
}

TEST(HttpTest, OnlyPlainHttpAddressesAreTaken)
{
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"http://stats.example.org/", true},
        {"http://127.0.0.1:8080/base", true},
        {"http://[::1]:80/", true},
        {"", false},
        {"stats.example.org", false},
        {"http://", false},
        {"https://stats.example.org/", false},
        {"ftp://stats.example.org/", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpIsValidUrl(c.url), c.valid) << c.url;
        if (!c.valid) {
            EXPECT_FALSE(HttpIsNetworkAvailable(c.url)) << c.url;
            EXPECT_FALSE(HttpPost(MakePost(c.url, "b"))) << c.url;
        }
    }
}

TEST(HttpTest, LoopbackHostsAreAlwaysReachable)
{
    for (const char* url :
         {"http://127.0.0.1:9/", "http://localhost/", "http://127.1.2.3/", "http://[::1]/"})
        EXPECT_TRUE(HttpIsNetworkAvailable(url)) << url;
}

} // namespace
