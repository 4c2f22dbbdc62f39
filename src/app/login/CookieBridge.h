#pragma once

// Makes the embedded browser's cookie jar and the program's shared cookie store one store: what
// the browser sets or removes goes into the shared store, and what answers to the program's own
// requests set or remove there goes back into the browser. Changes are tagged with their source
// so that neither side hears its own changes again.

#include <QHash>
#include <QNetworkCookie>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "http/CookieStore.h"

class QWebEngineCookieStore;

namespace app {

class CookieBridge : public QObject {
    Q_OBJECT

public:
    // The tag of changes made by the browser.
    static constexpr int kBrowserSource = 0x42524f57;

    CookieBridge(QWebEngineCookieStore* browser, http::CookieStore& store, QObject* parent = nullptr);
    ~CookieBridge() override;

    // Asks the browser for all its cookies and waits, handling events, until its answers have
    // stopped coming (a short quiet spell, bounded), so that the shared store holds what the
    // browser holds.
    void Settle(int quietMs = 100, int limitMs = 1000);
    // Applies the browser's removals still held back.
    void FlushRemovals();

    static http::Cookie ToStoreCookie(const QNetworkCookie& cookie);
    // The browser's form, and the address it is set for (host-only cookies carry no domain).
    static QNetworkCookie ToBrowserCookie(const http::Cookie& cookie, QUrl* origin);

signals:
    void browserCookieSeen();

private:
    struct Link;
    static QString Key(const http::Cookie& cookie);

    void OnBrowserAdded(const QNetworkCookie& cookie);
    void OnBrowserRemoved(const QNetworkCookie& cookie);
    void OnStoreChanged(const http::Cookie& cookie, bool removed);

    // Whether the shared store holds this very cookie (same name, domain, path, value and flags):
    // then a change the browser reports is the echo of one that came from the store.
    bool StoreHolds(const http::Cookie& cookie) const;

    QWebEngineCookieStore* browser_;
    http::CookieStore& store_;
    std::shared_ptr<Link> link_;
    int listener_ = 0;
    // A browser overwrite arrives as a removal followed by an addition; removals wait one event
    // cycle so that an overwrite replaces the cookie instead of deleting and re-creating it.
    QHash<QString, QNetworkCookie> heldRemovals_;
    QTimer removalTimer_;
};

} // namespace app
