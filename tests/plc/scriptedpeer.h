#pragma once
// A far end on a pseudo-terminal that answers every request with whatever the
// test's function returns: for replies no well-behaved PLC would send. A read
// of several relay words at once (the transport's probe after a failure; the
// program reads relay words one at a time) is answered as a PLC would, with
// zero words, without asking the script.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace plctest {

class ScriptedPeer {
public:
    using Script = std::function<QByteArray(const QByteArray& request)>;
    ScriptedPeer() = default;
    ~ScriptedPeer();
    bool start(const QString& link, Script script);
    QString port() const { return link_; }
    int requests() const { return requests_.load(); }  // passed to the script
    int probes() const { return probes_.load(); }      // answered here

    // A reply frame with its checksum, computed here on purpose (not with the
    // program's own code).
    static QByteArray reply(const QByteArray& body);

private:
    void serve();
    int master_ = -1, slave_ = -1, wake_[2] = {-1, -1};
    QString link_;
    Script script_;
    std::thread thread_;
    std::atomic<int> requests_{0};
    std::atomic<int> probes_{0};
};

}  // namespace plctest
