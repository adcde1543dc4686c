#pragma once
// Test-side handle on the camera library stand-in: its control functions,
// resolved from the same loaded library the program binds.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <dlfcn.h>
#include <gtest/gtest.h>

// Owns one reference to the library and drops it in the destructor. Pass it by reference: a copy
// would close the same handle a second time.
class CamSim {
public:
    explicit CamSim(const char* path)
    {
        h_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!h_)
            return;
        set_ = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(h_, "camsim_set"));
        get_ = reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(h_, "camsim_get"));
        trigger_ = reinterpret_cast<int (*)(int, int)>(dlsym(h_, "camsim_trigger"));
        frame_ = reinterpret_cast<int (*)(unsigned char*, int, int*, int*)>(dlsym(h_, "camsim_frame"));
        reset_ = reinterpret_cast<void (*)()>(dlsym(h_, "camsim_reset"));
    }
    ~CamSim()
    {
        if (h_)
            dlclose(h_);
    }
    bool ok() const { return h_ && set_ && get_ && trigger_ && frame_ && reset_; }

    void set(const char* key, const QString& value) { EXPECT_EQ(set_(key, value.toUtf8().constData()), 0) << key; }
    QString get(const char* key)
    {
        // Asked twice: a null buffer yields the length, then the text is fetched with one byte
        // more for the terminator (n = 5 needs 6). A negative length gives a null string.
        const int n = get_(key, nullptr, 0);
        if (n < 0)
            return QString();
        QByteArray buf(n + 1, '\0');
        get_(key, buf.data(), buf.size());
        return QString::fromUtf8(buf.constData(), n);
    }
    QStringList calls() { return get("calls").split('\n', Qt::SkipEmptyParts); }
    QString violations() { return get("violations"); }
    int count(const QString& name) { return get(("count." + name).toUtf8().constData()).toInt(); }
    // "init=1 open=1 ..." -> the value of one field.
    QString state(const QString& field)
    {
        for (const QString& kv : get("state").split(' ')) {
            // The "=" is part of the match, so "open" finds "open=1" and gives "1", but does not
            // match a longer field name that starts the same.
            if (kv.startsWith(field + "="))
                return kv.mid(field.size() + 1);
        }
        return QString();
    }
    int trigger(int frames, int timeout_ms = 5000) { return trigger_(frames, timeout_ms); }
    QImage last_frame()
    {
        int w = 0, h = 0;
        const int n = frame_(nullptr, 0, &w, &h);
        QImage img(w, h, QImage::Format_Grayscale8);
        QByteArray px(n, '\0');
        frame_(reinterpret_cast<unsigned char*>(px.data()), n, &w, &h);
        // Copied row by row because QImage pads each line to a multiple of 4 bytes: at width 510,
        // row 1 starts at byte 510 in px but at byte 512 in the image.
        for (int y = 0; y < h; ++y)
            memcpy(img.scanLine(y), px.constData() + qsizetype(y) * w, size_t(w));
        return img;
    }
    void reset() { reset_(); }

private:
    void* h_ = nullptr;
    int (*set_)(const char*, const char*) = nullptr;
    int (*get_)(const char*, char*, int) = nullptr;
    int (*trigger_)(int, int) = nullptr;
    int (*frame_)(unsigned char*, int, int*, int*) = nullptr;
    void (*reset_)() = nullptr;
};
