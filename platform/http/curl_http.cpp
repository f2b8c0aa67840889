/*
 * Sends HTTP POSTs with libcurl and checks addresses without sending anything. UrlHost parses a
 * URL with libcurl's URL interface and yields a host only for the http scheme; the validity check,
 * the availability check and the post all start from it. Each post builds its own easy handle and
 * header list, performs the request synchronously, discards the response body and frees both
 * before returning, so calls share nothing but the one-time global initialisation.
 */
#include "platform/http/http.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>

namespace {

// Claims every byte delivered; returning less would make libcurl abort the transfer with a write
// error.
size_t DiscardResponse(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The host part of a valid http address, empty otherwise.
std::string UrlHost(const std::string& url)
{
    std::string host;
    CURLU* handle = curl_url();
    if (!handle)
        return host;
    char* scheme = nullptr;
    char* part = nullptr;
    // The chain stops at the first failure, so scheme is compared only once libcurl returned it;
    // any scheme other than http, https included, gives an empty host.
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        std::strcmp(scheme, "http") == 0 &&
        curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
        host = part;
    curl_free(scheme);
    curl_free(part);
    curl_url_cleanup(handle);
    return host;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool HasNetworkInterfaceUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    // Stops at the first IPv4 or IPv6 address on an interface that is up, running and not
    // loopback; entries without an address are skipped, and a failing getifaddrs counts as no
    // network.
    for (const ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        const unsigned flags = entry->ifa_flags;
        up = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) &&
             (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

} // namespace

void HttpGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpIsValidUrl(const std::string& url)
{
    return !UrlHost(url).empty();
}

bool HttpIsNetworkAvailable(const std::string& url)
{
    const std::string host = UrlHost(url);
    if (host.empty())
        return false;
    return IsLoopbackHost(host) || HasNetworkInterfaceUp();
}

bool HttpPost(const sHttpPost& post, long* pStatus)
{
    // Zeroed first, so an invalid address or a failed handle leaves the status at 0.
    if (pStatus)
        *pStatus = 0;
    if (!HttpIsValidUrl(post.Url))
        return false;
    HttpGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;

    curl_slist* headers = nullptr;
    const std::string contentType = "Content-Type: " + post.ContentType;
    headers = curl_slist_append(headers, contentType.c_str());
    headers = curl_slist_append(headers, "Accept: */*");
    // No "100-continue" round trip: the body follows the headers at once.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, post.Url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // direct, whatever the environment says
    // Signals would reach the whole process; worker threads must not use them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, post.ConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, post.TimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, post.UserAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The body is not copied, so libcurl reads post.Body while curl_easy_perform runs; the
    // explicit size sends it whole even when it holds zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.Body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.Body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardResponse);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // The response code is read only for a completed transfer; a 404 still completes, leaving
    // status 404 and a false return.
    if (result == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    if (pStatus)
        *pStatus = status;
    return result == CURLE_OK && status >= 200 && status < 300;
}
