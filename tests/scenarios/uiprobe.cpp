// A Qt generic plugin for the scenario tests and the interface benchmark:
// loaded into the program through QT_QPA_GENERIC_PLUGINS=uiprobe, it answers
// on the local socket named by BREVIX_UIPROBE with what the window shows
// (items, texts, on-screen rectangles, window state) and keeps frame and
// lamp timings. It reads only; every input comes from outside as X events.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVector>
#include <QWidget>
#include <QWindow>
#include <QFile>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since this process started (the kernel's start time, in clock ticks).
double process_age_ms() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    // Field 22 after "pid (comm)": comm may hold spaces, so count from the last ')'.
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 20) return -1;
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const double now_ms = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    return now_ms - rest[19].toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// CLOCK_MONOTONIC in nanoseconds: the same clock the harness reads.
qint64 now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QJsonValue plain(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QString: return v.toString();
    case QMetaType::QUrl: return v.toUrl().toString();
    case QMetaType::QColor: return v.toString();
    default: return QJsonValue();
    }
}

class Probe : public QObject {
    Q_OBJECT
public:
    explicit Probe(const QString& path) {
        qApp->installEventFilter(this);
        connect(&server_, &QLocalServer::newConnection, this, &Probe::accept);
        QLocalServer::removeServer(path);
        server_.listen(path);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        // The window is hooked before its first frame: its first event comes
        // when it is created, long before it is exposed. isNull, not the
        // pointer itself: events still come while the window is destroyed,
        // when it is a QQuickWindow no more and the cast to one is undefined.
        if (window_.isNull() && o->isWindowType()) {
            if (auto* w = qobject_cast<QQuickWindow*>(o)) hook(w);
        }
        // A worker's result reaches the service on this thread as a queued
        // call: its dispatch is where the window's share of the delay starts.
        if (srv_ && o == srv_ && e->type() == QEvent::MetaCall) {
            QMutexLocker lock(&mutex_);
            dispatches_.append(double(now_ns()));
        }
        return QObject::eventFilter(o, e);
    }

public slots:
    // Runs on the emitting thread: the programmer service's workers.
    void resultFound(const QString& device, const QString& cell, int code) {
        QMutexLocker lock(&mutex_);
        results_.append(QJsonObject{{"t", double(now_ns())}, {"device", device}, {"cell", cell}, {"code", code}});
    }

private:
    void hook(QQuickWindow* w) {
        window_ = w;
        connect(w, &QQuickWindow::frameSwapped, this, [this] {
            const qint64 t = now_ns();
            if (!first_frame_ns_) {
                first_frame_ns_ = t;
                first_frame_age_ms_ = process_age_ms();
            }
            ++frames_;
            note_popups();
            QMutexLocker lock(&mutex_);
            if (watching_) frame_times_.append(double(t));
        }, Qt::DirectConnection);
    }

    // What the open popups say, kept once per text: some (the register push's
    // progress) are open for less than a poll of the harness.
    void note_popups() {
        if (!window_) return;
        for (QQuickItem* top : window_->contentItem()->childItems()) {
            if (!top->inherits("QQuickOverlay")) continue;
            for (QQuickItem* popup : top->childItems())
                if (popup->isVisible()) note_texts(popup);
        }
    }
    void note_texts(QQuickItem* item) {
        if (!item->isVisible()) return;
        const QVariant t = item->property("text");
        if (t.userType() == QMetaType::QString && !t.toString().isEmpty() && !seen_.contains(t.toString()) &&
            seen_.size() < kSeenMax)
            seen_.append(t.toString());
        for (QQuickItem* c : item->childItems()) note_texts(c);
    }

    void accept() {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    const QByteArray cmd = s->readLine().trimmed();
                    s->write(QJsonDocument(answer(cmd)).toJson(QJsonDocument::Compact) + "\n");
                }
            });
        }
    }

    QJsonObject answer(const QByteArray& cmd) {
        if (cmd == "watch") return watch();
        if (cmd == "timings") return timings();
        return state();
    }

    QJsonObject state() {
        QJsonObject out{{"frames", frames_}, {"first_frame_ns", double(first_frame_ns_)},
                        {"first_frame_age_ms", first_frame_age_ms_},
                        {"seen", QJsonArray::fromStringList(seen_)}};
        QJsonArray items;
        if (window_) {
            QJsonObject win{{"title", window_->title()},
                            {"id", double(window_->winId())},
                            {"active", window_->isActive()},
                            {"x", window_->x()}, {"y", window_->y()},
                            {"w", window_->width()}, {"h", window_->height()}};
            // The properties the window's QML declares (booting, connected, ...).
            const QMetaObject* mo = window_->metaObject();
            for (int i = QQuickWindow::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
                const QJsonValue v = plain(mo->property(i).read(window_));
                if (!v.isNull()) win.insert(QString::fromLatin1(mo->property(i).name()), v);
            }
            out.insert("window", win);
            walk(window_->contentItem(), &items);
        }
        // Message boxes are widgets when the program runs a QApplication.
        if (qobject_cast<QApplication*>(qApp)) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible()) continue;
                QList<QWidget*> ws = top->findChildren<QWidget*>();
                ws.prepend(top);
                for (QWidget* w : ws) {
                    if (!w->isVisible()) continue;
                    QString text;
                    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text().remove('&');
                    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
                    else if (w == top) text = top->windowTitle();
                    else continue;
                    const QPoint g = w->mapToGlobal(QPoint(0, 0));
                    items.append(QJsonObject{{"c", QString::fromLatin1(w->metaObject()->className())},
                                             {"t", text}, {"en", w->isEnabled()}, {"widget", true},
                                             {"x", g.x()}, {"y", g.y()}, {"w", w->width()}, {"h", w->height()},
                                             {"win", double(top->winId())}});
                }
            }
        }
        out.insert("items", items);
        return out;
    }

    // `clip`: the part of the screen that the item's clipping ancestors (a
    // scrolling pane) let it show in; null when none clips.
    void walk(QQuickItem* item, QJsonArray* out, QRectF clip = QRectF()) {
        if (!item || !item->isVisible() || item->opacity() <= 0.0) return;
        const QPointF g = item->mapToGlobal(QPointF(0, 0));
        const QRectF own(g, QSizeF(item->width(), item->height()));
        if (item->width() > 0 && item->height() > 0) {
            QJsonObject o{{"c", QString::fromLatin1(item->metaObject()->className())},
                          {"x", g.x()}, {"y", g.y()}, {"w", item->width()}, {"h", item->height()},
                          {"en", item->isEnabled()}};
            if (!clip.isNull())
                o.insert("clip", QJsonArray{clip.x(), clip.y(), clip.width(), clip.height()});
            if (!item->objectName().isEmpty()) o.insert("n", item->objectName());
            static const char* const keys[] = {"text", "title", "source", "color", "checked", "placeholderText"};
            static const char* const short_keys[] = {"t", "ti", "s", "col", "chk", "ph"};
            for (int k = 0; k < 6; ++k) {
                if (item->metaObject()->indexOfProperty(keys[k]) < 0) continue;
                const QJsonValue v = plain(item->property(keys[k]));
                if (!v.isNull() && !(v.isString() && v.toString().isEmpty())) o.insert(short_keys[k], v);
            }
            out->append(o);
        }
        if (item->clip())
            clip = clip.isNull() ? own : clip.intersected(own);
        for (QQuickItem* c : item->childItems()) walk(c, out, clip);
    }

    // Starts recording the service's results, every lamp image change and
    // every frame, for the latency figure.
    QJsonObject watch() {
        QJsonObject out;
        QObject* srv = nullptr;
        // The service is published by name to the engine's root context.
        if (QQmlContext* ctx = window_ ? QQmlEngine::contextForObject(window_) : nullptr)
            srv = ctx->contextProperty("srv").value<QObject*>();
        bool linked = false;
        srv_ = srv;
        if (srv) {
            const int sig = srv->metaObject()->indexOfSignal("resultFound(QString,QString,int)");
            const int slot = metaObject()->indexOfSlot("resultFound(QString,QString,int)");
            if (sig >= 0 && slot >= 0)
                linked = QMetaObject::connect(srv, sig, this, slot, Qt::DirectConnection);
        }
        QList<QQuickItem*> images;
        collect_images(window_ ? window_->contentItem() : nullptr, &images);
        for (QQuickItem* img : images)
            connect(img, SIGNAL(sourceChanged(QUrl)), this, SLOT(imageChanged()), Qt::UniqueConnection);
        QMutexLocker lock(&mutex_);
        watching_ = true;
        out.insert("linked", linked);
        out.insert("images", images.size());
        return out;
    }

    Q_SLOT void imageChanged() {
        auto* img = qobject_cast<QQuickItem*>(sender());
        if (!img) return;
        QString device, cell;
        for (QQuickItem* p = img; p; p = p->parentItem()) {
            const QVariant d = p->property("device"), c = p->property("cell");
            if (d.isValid() && c.isValid()) {
                device = d.toString();
                cell = c.toString();
                break;
            }
        }
        QMutexLocker lock(&mutex_);
        changes_.append(QJsonObject{{"t", double(now_ns())}, {"device", device}, {"cell", cell},
                                    {"s", img->property("source").toUrl().toString()}});
    }

    void collect_images(QQuickItem* item, QList<QQuickItem*>* out) {
        if (!item) return;
        if (item->metaObject()->indexOfSignal("sourceChanged(QUrl)") >= 0) out->append(item);
        for (QQuickItem* c : item->childItems()) collect_images(c, out);
    }

    QJsonObject timings() {
        QMutexLocker lock(&mutex_);
        return QJsonObject{{"results", results_}, {"changes", changes_}, {"frames", frame_times_},
                           {"dispatches", dispatches_}};
    }

    QLocalServer server_;
    QPointer<QQuickWindow> window_;
    qint64 first_frame_ns_ = 0;
    double first_frame_age_ms_ = -1;
    int frames_ = 0;
    static constexpr int kSeenMax = 2000;
    QStringList seen_;
    QMutex mutex_;
    bool watching_ = false;
    QJsonArray results_, changes_, frame_times_, dispatches_;
    QPointer<QObject> srv_;
};

}  // namespace

class UiProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uiprobe.json")
public:
    QObject* create(const QString& key, const QString&) override {
        // The simulators run under the same environment; only the program is probed.
        const QString path = qEnvironmentVariable("BREVIX_UIPROBE");
        if (key.compare("uiprobe", Qt::CaseInsensitive) != 0 || path.isEmpty() ||
            QFileInfo(QCoreApplication::applicationFilePath()).fileName() != QLatin1String("brevix-kv31"))
            return new QObject;  // null would make Qt warn about a missing plugin
        return new Probe(path);
    }
};

#include "uiprobe.moc"
