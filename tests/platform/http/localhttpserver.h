/*
 * The constructor binds an ephemeral port and starts a thread in Serve. That thread accepts one
 * connection at a time, parses it through ReadRequest and ParseHead, appends the result under
 * m_Mutex and signals m_Arrived. WaitForRequest and RequestCount read that list from the test's
 * thread. The destructor sets m_Stop, joins the thread and closes the listener.
 */
#pragma once
// Test support: a tiny HTTP server on 127.0.0.1 (a port of its own) that records
// every request it receives and answers each with a fixed status. With status 0 it
// accepts connections and reads the request but never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sHttpRequest {
    std::string Method;
    std::string Target;
    std::map<std::string, std::string> Headers; // names lower-cased
    std::string Body;

    // The lookup is exact, so callers pass lower-case names; an absent header gives an empty
    // string, the same as one sent empty.
    std::string Header(const std::string& name) const
    {
        const auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

class CLocalHttpServer {
public:
    explicit CLocalHttpServer(int status = 200) : m_Status(status)
    {
        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        // On any failure the constructor returns with m_Port still 0 and no thread started, which
        // IsListening reports and the destructor tolerates.
        if (m_Listener < 0 ||
            bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_Listener, 8) != 0)
            return;
        socklen_t length = sizeof(address);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        // The thread captures this and starts only after m_Port is set; the std::mutex member
        // already makes the object immovable, as the capture needs.
        m_Thread = std::thread([this] { Serve(); });
    }

    ~CLocalHttpServer()
    {
        // Serve checks m_Stop after each 50 ms poll, so the join returns soon, unless ReadRequest
        // is waiting up to 5 s on a silent client.
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            close(m_Listener);
    }

    bool IsListening() const { return m_Port != 0; }
    int Port() const { return m_Port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

    // Waits at most timeoutMs for the count-th request (1-based) and copies it out.
    bool WaitForRequest(sHttpRequest* pRequest, int timeoutMs = 10000, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate copes with spurious wakeups and with requests recorded before the call;
        // count is 1-based, so count - 1 indexes the vector.
        if (!m_Arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return m_Requests.size() >= count; }))
            return false;
        *pRequest = m_Requests[count - 1];
        return true;
    }

    size_t RequestCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests.size();
    }

private:
    void Serve()
    {
        std::vector<int> silent; // connections left unanswered (status 0)
        while (!m_Stop) {
            pollfd wait{m_Listener, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const int connection = accept(m_Listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            sHttpRequest request;
            const bool complete = ReadRequest(connection, &request);
            // A request that timed out or was cut short is not recorded, but it is still answered,
            // or kept open when the status is 0.
            if (complete) {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Requests.push_back(request);
                m_Arrived.notify_all();
            }
            if (m_Status == 0) {
                // Kept open rather than closed, so the client sees neither a reply nor an end of
                // stream; all of them are closed once the loop stops.
                silent.push_back(connection);
                continue;
            }
            // Content-Length 2 and Connection: close let the client finish after the two-byte body
            // "ok".
            const std::string answer = "HTTP/1.1 " + std::to_string(m_Status) +
                                       " Test\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(connection);
        }
        for (const int connection : silent)
            close(connection);
    }

    // Reads the head and a body of Content-Length bytes; gives up after 5 s of silence.
    bool ReadRequest(int connection, sHttpRequest* pRequest)
    {
        std::string data;
        size_t headEnd = std::string::npos;
        size_t bodyLength = 0;
        while (true) {
            // Done once the head, its 4-byte blank line and Content-Length body bytes are in; for
            // example, a head ending at 100 with length 5 needs 109 bytes.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength)
                break;
            pollfd wait{connection, POLLIN, 0};
            if (poll(&wait, 1, 5000) <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<size_t>(got));
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    ParseHead(data.substr(0, headEnd), pRequest);
                    // A missing or unparsable content-length makes strtoul give 0, so the head
                    // alone ends the read.
                    bodyLength =
                        std::strtoul(pRequest->Header("content-length").c_str(), nullptr, 10);
                }
            }
        }
        pRequest->Body = data.substr(headEnd + 4, bodyLength);
        return true;
    }

    static void ParseHead(const std::string& head, sHttpRequest* pRequest)
    {
        size_t lineStart = 0;
        bool first = true;
        // The head was cut before "\r\n\r\n", so its last line has no "\r\n"; "<=" still parses
        // it, and lineEnd + 2 then passes the size and ends the loop.
        while (lineStart <= head.size()) {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            if (first) {
                const size_t space1 = line.find(' ');
                const size_t space2 = line.find(' ', space1 + 1);
                pRequest->Method = line.substr(0, space1);
                pRequest->Target = line.substr(space1 + 1, space2 - space1 - 1);
                first = false;
            } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                size_t valueStart = colon + 1;
                // Only leading spaces are stripped, and a repeated header keeps the last value
                // seen.
                while (valueStart < line.size() && line[valueStart] == ' ')
                    ++valueStart;
                pRequest->Headers[name] = line.substr(valueStart);
            }
            lineStart = lineEnd + 2;
        }
    }

    int m_Status;
    int m_Listener = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<sHttpRequest> m_Requests;
};
