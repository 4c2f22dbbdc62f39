/*
 * Keeps the embedded browser's cookie jar and the shared store in step in both directions. Browser
 * additions go into the store at once unless it already holds that very cookie. Browser removals
 * wait in a hash keyed by name, domain and path until FlushRemovals runs on the next event cycle,
 * so an addition of the same key in between cancels them. Store changes from other sources reach
 * OnStoreChanged as queued calls on the bridge's thread, through a Link that the destructor clears
 * before it drops the listener.
 */
#include "app/login/CookieBridge.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimeZone>
#include <QWebEngineCookieStore>
#include <chrono>
#include <mutex>

namespace app {

// The listener holds its own share of the Link, so it stays valid after the bridge is gone; the
// mutex keeps a listener call from reading `bridge` while the destructor clears it.
struct CookieBridge::Link {
    std::mutex mutex;
    CookieBridge* bridge = nullptr;
};

namespace {

std::string Bytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

CookieBridge::CookieBridge(QWebEngineCookieStore* browser, http::CookieStore& store, QObject* parent)
    : QObject(parent), browser_(browser), store_(store), link_(std::make_shared<Link>()) {
    link_->bridge = this;
    removalTimer_.setSingleShot(true);
    // A zero-interval single shot fires once the events already queued are handled, so the
    // addition that follows an overwrite's removal lands first and cancels it.
    removalTimer_.setInterval(0);
    connect(&removalTimer_, &QTimer::timeout, this, &CookieBridge::FlushRemovals);
    connect(browser_, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::OnBrowserAdded);
    connect(browser_, &QWebEngineCookieStore::cookieRemoved, this, &CookieBridge::OnBrowserRemoved);

    // Answers may arrive on any thread; the browser is only touched from the GUI thread.
    std::shared_ptr<Link> link = link_;
    listener_ = store_.AddListener([link](const http::Cookie& cookie, bool removed, int source) {
        if (source == kBrowserSource) {
            return;
        }
        std::lock_guard lock(link->mutex);
        if (CookieBridge* bridge = link->bridge) {
            QMetaObject::invokeMethod(
                bridge, [bridge, cookie, removed] { bridge->OnStoreChanged(cookie, removed); }, Qt::QueuedConnection);
        }
    });
    // The store's cookies go into the browser first; loadAllCookies then makes the browser report
    // the ones it already holds through cookieAdded.
    for (const http::Cookie& cookie : store_.All()) {
        OnStoreChanged(cookie, false);
    }
    browser_->loadAllCookies();
}

CookieBridge::~CookieBridge() {
    {
        std::lock_guard lock(link_->mutex);
        link_->bridge = nullptr;
    }
    store_.RemoveListener(listener_);
}

// NUL separators keep the fields apart: name "a" with domain "bc" gives a different key from name
// "ab" with domain "c".
QString CookieBridge::Key(const http::Cookie& cookie) {
    return QString::fromStdString(cookie.name) + QChar(0) + QString::fromStdString(cookie.domain) + QChar(0) +
           QString::fromStdString(cookie.path);
}

http::Cookie CookieBridge::ToStoreCookie(const QNetworkCookie& cookie) {
    http::Cookie c;
    c.name = Bytes(cookie.name());
    c.value = Bytes(cookie.value());
    QString domain = cookie.domain();
    // A leading dot marks a domain cookie: ".example.com" gives hostOnly false and domain
    // "example.com"; without a dot the cookie is host-only. The domain is lower-cased in ASCII
    // form so that it compares equal to the store's.
    c.hostOnly = !domain.startsWith(QLatin1Char('.'));
    if (!c.hostOnly) {
        domain.remove(0, 1);
    }
    c.domain = Bytes(QUrl::toAce(domain).toLower());
    // An empty path is stored as "/".
    c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.httpOnly = cookie.isHttpOnly();
    if (!cookie.isSessionCookie()) {
        c.expires = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
    }
    return c;
}

QNetworkCookie CookieBridge::ToBrowserCookie(const http::Cookie& cookie, QUrl* origin) {
    QNetworkCookie c(Bytes(cookie.name), Bytes(cookie.value));
    c.setPath(QString::fromStdString(cookie.path));
    c.setSecure(cookie.secure);
    c.setHttpOnly(cookie.httpOnly);
    if (cookie.expires) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(cookie.expires->time_since_epoch());
        c.setExpirationDate(QDateTime::fromMSecsSinceEpoch(ms.count(), QTimeZone::utc()));
    }
    const QString domain = QString::fromStdString(cookie.domain);
    // Without a domain the browser makes the cookie host-only for the origin's host.
    if (!cookie.hostOnly) {
        c.setDomain(QLatin1Char('.') + domain);
    }
    if (origin) {
        *origin = QUrl(QString::fromLatin1(cookie.secure ? "https://" : "http://") + domain +
                       QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    }
    return c;
}

bool CookieBridge::StoreHolds(const http::Cookie& cookie) const {
    for (const http::Cookie& held : store_.All()) {
        // The first cookie with the same name, domain and path decides; the expiry is not
        // compared.
        if (held.name == cookie.name && held.domain == cookie.domain && held.path == cookie.path) {
            return held.value == cookie.value && held.hostOnly == cookie.hostOnly && held.secure == cookie.secure &&
                   held.httpOnly == cookie.httpOnly;
        }
    }
    return false;
}

void CookieBridge::OnBrowserAdded(const QNetworkCookie& cookie) {
    const http::Cookie c = ToStoreCookie(cookie);
    // A removal held back for the same key was the first half of an overwrite and is dropped.
    heldRemovals_.remove(Key(c));
    if (!StoreHolds(c)) {
        store_.Upsert(c, kBrowserSource);
    }
    emit browserCookieSeen();
}

void CookieBridge::OnBrowserRemoved(const QNetworkCookie& cookie) {
    heldRemovals_.insert(Key(ToStoreCookie(cookie)), cookie);
    removalTimer_.start();
    emit browserCookieSeen();
}

void CookieBridge::FlushRemovals() {
    removalTimer_.stop();
    // The hash is emptied before the store is touched.
    const QHash<QString, QNetworkCookie> held = std::exchange(heldRemovals_, {});
    for (const QNetworkCookie& cookie : held) {
        const http::Cookie c = ToStoreCookie(cookie);
        // A removal of a value the store no longer holds is the browser catching up with the store.
        if (StoreHolds(c)) {
            store_.Remove(c.name, c.domain, c.path, kBrowserSource);
        }
    }
}

void CookieBridge::OnStoreChanged(const http::Cookie& cookie, bool removed) {
    QUrl origin;
    const QNetworkCookie c = ToBrowserCookie(cookie, &origin);
    if (removed) {
        browser_->deleteCookie(c, origin);
    } else {
        browser_->setCookie(c, origin);
    }
}

void CookieBridge::Settle(int quietMs, int limitMs) {
    QEventLoop loop;
    QTimer quiet;
    QTimer limit;
    quiet.setSingleShot(true);
    limit.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each browser report restarts the quiet timer, so the loop ends after `quietMs` without a
    // report, or at `limitMs` in any case.
    connect(this, &CookieBridge::browserCookieSeen, &quiet, [&quiet, quietMs] { quiet.start(quietMs); });
    browser_->loadAllCookies();
    quiet.start(quietMs);
    limit.start(limitMs);
    // Clicks and typing wait until the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Removals the browser reported while settling reach the store before the caller reads it.
    FlushRemovals();
}

} // namespace app
