#pragma once

// A Secret Service that never answers: org.freedesktop.secrets owned by a connection of its own,
// taking every call to any of its objects and replying to none, as a hung
// or wedged keyring daemon does. Callers see only their own timeouts.

#include <QDBusVirtualObject>
#include <atomic>

namespace bus_testing {

class SilentSecrets {
public:
    SilentSecrets();
    ~SilentSecrets();
    SilentSecrets(const SilentSecrets&) = delete;
    SilentSecrets& operator=(const SilentSecrets&) = delete;

    bool Registered() const { return registered_; }
    // Calls taken and left unanswered so far.
    int Swallowed() const;

private:
    class Sink : public QDBusVirtualObject {
    public:
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage&, const QDBusConnection&) override;
        std::atomic<int> swallowed{0};
    };

    Sink sink_;
    bool registered_ = false;
};

} // namespace bus_testing
