#pragma once
// HTTP requests to outside services (the usage-statistics upload).
//
// Any thread may call. Nothing here writes the log: the log belongs to the main
// thread, and posts run on worker threads. Addresses come from the settings; none
// is built in.
#include <string>

// One POST of a text body. Only plain "http://" addresses are taken: the request
// goes straight to the host (no proxy, no redirects followed).
struct sHttpPost {
    std::string Url;
    std::string UserAgent;
    std::string ContentType;
    std::string Body;                // sent as it is, its length in bytes
    long ConnectTimeoutSeconds = 10; // bounded, so a worker never hangs on a dead host
    long TimeoutSeconds = 30;        // the whole request, connection included
};

// Sends the request and waits for the answer. True only when the server answered
// with a 2xx status; *pStatus (when given) receives the status, 0 when none came.
bool HttpPost(const sHttpPost& post, long* pStatus = nullptr);

// Whether url is a well-formed "http://" address with a host.
bool HttpIsValidUrl(const std::string& url);

// Whether the machine could reach url's host now: a loopback host always, any other
// when a network interface other than loopback is up. Local check only, no traffic.
bool HttpIsNetworkAvailable(const std::string& url);

// Sets up the HTTP library once per process. Call it on the main thread before the
// first worker thread posts; later calls do nothing.
void HttpGlobalInit();
