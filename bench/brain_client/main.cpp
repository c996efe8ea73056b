// SPDX-License-Identifier: Apache-2.0

// Times sequential state reads and commands through BrainBridge, awaited from a main-thread task as the
// application does, against the same requests through libcurl with a kept-alive connection, both against one
// minimal loopback server. Both sides read the answers into the same records, so the difference is the
// client: for BrainBridge that includes the hop to its network thread and back to the awaiting task.

#include "LoopbackServer.h"
#include "ZorvikBridge/BrainAnswer.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/records/TurnOrigin.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds alternate between the two clients so that both meet the same machine load.
constexpr int rounds = 20;
// With 20 rounds this gives 2000 samples of each kind per client.
constexpr int perRound = 100;
// Requests sent with null figures before the first round, so that connecting and first-use costs
// stay out of the medians.
constexpr int warmUp = 100;

struct Figures {
    std::vector<double> state; // microseconds
    std::vector<double> command;
};

// Takes a copy, so sorting leaves the caller's samples in order. An even count yields the upper of
// the two middle values: index 1000 of 2000. There must be at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Both clients send this same request, so the work asked of the server does not differ.
const BrainRequest turn {"what time is it", true, TurnOrigin::user};

// Each request is awaited before the next starts, so the samples are latencies without overlap.
// The bridge and figures are held by reference across suspensions and must outlive the task; run()
// awaits it to the end.
QCoro::Task<> throughBridge(BrainBridge& bridge, int count, Figures* figures)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const StateProbe probe = co_await bridge.probeState();
        // qFatal ends the process, so a failed request cannot enter the figures as a quick one.
        if (probe.kind != StateProbe::Kind::answered)
            qFatal("state read failed");
        if (figures)
            figures->state.push_back(since(start));
    }
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const CommandOutcome outcome = co_await bridge.command(turn);
        if (!outcome)
            qFatal("command failed: %s", qPrintable(outcome.error().description));
        if (figures)
            figures->command.push_back(since(start));
    }
}

// libcurl may deliver one body in several calls, hence the append. Returning anything but the full
// byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// One easy handle for the whole run, so that libcurl keeps its connection alive.
class CurlClient {
public:
    // Members are initialised in the order they are declared, so authorization must stay declared
    // before the two header lists built from it.
    explicit CurlClient(uint16_t port)
        : curl(curl_easy_init())
        , base("http://127.0.0.1:" + std::to_string(port))
        , authorization("Authorization: Bearer " + BrainBridge::sessionToken().toStdString())
        , plain(curl_slist_append(nullptr, authorization.c_str()))
        , json(curl_slist_append(curl_slist_append(nullptr, authorization.c_str()), "Content-Type: application/json"))
    {
        // Options stay on the handle between requests, so these are set once and run() changes
        // only what differs per request.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // The L matters: curl_easy_setopt is variadic and reads a long here. A request that takes
        // over five seconds fails in perform().
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    }
    ~CurlClient()
    {
        curl_slist_free_all(plain);
        curl_slist_free_all(json);
        curl_easy_cleanup(curl);
    }

    // Mirrors throughBridge: all state reads, then all commands. It blocks the calling thread
    // until done. Building the request and decoding the answer fall inside the timed span, as they
    // do for the bridge.
    void run(int count, Figures* figures)
    {
        const std::string stateUrl = base + "/state";
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            // collect() only appends, so the previous answer has to be emptied first.
            body.clear();
            // The commands of the round before left the handle in POST mode; this puts it back to
            // GET.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_URL, stateUrl.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, plain);
            const int status = perform();
            if (BrainAnswer::http(status, body).stateProbe().kind != StateProbe::Kind::answered)
                qFatal("curl state read failed");
            if (figures)
                figures->state.push_back(since(start));
        }
        const std::string commandUrl = base + "/command";
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            body.clear();
            // libcurl does not copy POSTFIELDS, so the payload must live until perform() returns.
            const QByteArray payload = turn.toJson();
            curl_easy_setopt(curl, CURLOPT_URL, commandUrl.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, json);
            // Setting the fields also switches the handle to POST.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(payload.size()));
            const int status = perform();
            if (!BrainAnswer::http(status, body).commandOutcome())
                qFatal("curl command failed");
            if (figures)
                figures->command.push_back(since(start));
        }
    }

private:
    // Transport errors end the run here, while an HTTP error status is returned for BrainAnswer to
    // judge.
    int perform()
    {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            qFatal("curl request failed");
        return int(status);
    }

    CURL* curl;
    // The handle holds the address of this member as its write target, so the object must stay
    // where it was built.
    QByteArray body;
    std::string base;
    std::string authorization;
    curl_slist* plain;
    curl_slist* json;
};

// The server is declared first and so destroyed last, after both clients.
QCoro::Task<> run(QCoreApplication& app)
{
    LoopbackServer server;
    const auto bridge = BrainBridge::make(QStringLiteral("127.0.0.1"), server.port());
    bridge->setListenerTrusted(true);
    CurlClient curl(server.port());
    Figures ours, theirs;
    co_await throughBridge(*bridge, warmUp, nullptr);
    curl.run(warmUp, nullptr);
    for (int round = 0; round < rounds; ++round) {
        co_await throughBridge(*bridge, perRound, &ours);
        curl.run(perRound, &theirs);
    }

    const double oursState = median(ours.state), oursCommand = median(ours.command);
    const double curlState = median(theirs.state), curlCommand = median(theirs.command);
    std::printf("%d sequential requests of each kind per client, medians per request:\n", rounds * perRound);
    std::printf("GET /state     BrainBridge %8.1f us   libcurl %8.1f us\n", oursState, curlState);
    std::printf("POST /command  BrainBridge %8.1f us   libcurl %8.1f us\n", oursCommand, curlCommand);
    // Sums the two medians per client: 60 and 90 us against 50 and 70 give 150 / 120 = 1.25, a
    // quarter slower than libcurl.
    std::printf("ratio %.2f\n", (oursState + oursCommand) / (curlState + curlCommand));
    std::fflush(stdout);
    app.quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Deferred until exec() runs, since a quit() before that would have no effect. The returned
    // task is dropped, but a QCoro task carries on without it.
    QTimer::singleShot(0, &app, [&app] { run(app); });
    const int status = app.exec();
    // By now the coroutine has finished and its CurlClient has released the handle, which must
    // happen before the global cleanup.
    curl_global_cleanup();
    return status;
}
