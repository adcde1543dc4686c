// Vision-service client against the vision-service stand-in on loopback.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "camlib_abi.h"
#include "eye.h"
#include "hmvision.h"
#include "kv_db.h"
#include "log_capture.h"
#include "mercurius.h"
#include "testkit.h"
#include "visionsim.h"

namespace {

// Compared letter for letter, line break included, with both the errorFound text and the critical
// log line.
const QString kInstall =
    QStringLiteral("There is an error while processing image;\nPlease install Quorlan brevix-kvcv first.");

// A frame through the real frame callback: pixel value (x + 2y) mod 256.
void deliver_pattern(int w, int h)
{
    // Rows are packed without padding: in a 512-wide frame, pixel (3, 2) is byte 1027 and holds 7.
    // The buffer lives only until this function returns, so the callback has to take what it needs
    // before it returns.
    std::vector<unsigned char> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = (unsigned char)((x + 2 * y) % 256);
    GX_FRAME_CALLBACK_PARAM rec{};
    rec.pImgBuf = px.data();
    rec.nWidth = w;
    rec.nHeight = h;
    Mercurius::OnFrameCallbackFun(&rec);
}

// Encodes with the default quality. RequestIsTheMultipartPostOfFrameAndTemplate compares the
// result byte for byte with what the client sent, so other settings here would break that test.
QByteArray jpeg(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return bytes;
}

// Brings images to one format, so that == compares pixel values and not storage formats.
QImage grey(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_Grayscale8); }

// Wires a client to a service on loopback, with a known frame as the current picture and settings
// and working folder of its own. signal_order collects one letter for each change signal, in order
// of arrival.
class VisionTest : public ::testing::Test {
protected:
    testkit::SettingsEnv env;
    QTemporaryDir cwd;
    QString saved_cwd = QDir::currentPath();
    Eye eye;
    HmVision vision;
    visionsim::Server server;
    QStringList signal_order;

    void SetUp() override
    {
        // The global pointers borrow the fixture's members, so TearDown clears them before the
        // members are destroyed.
        eye_instance = &eye;
        vision_instance = &vision;
        ASSERT_TRUE(QDir::setCurrent(cwd.path()));
        ASSERT_TRUE(server.start());
        // Comes after start(), because the port is not known before it.
        db_set_g("CONF", "kvcv", QString("127.0.0.1:%1").arg(server.port()));
        // Replaces whatever frame an earlier test left behind, so a capture has known content and
        // size.
        deliver_pattern(512, 512);
        for (auto sig : {&HmVision::aChanged, &HmVision::xChanged, &HmVision::yChanged, &HmVision::qChanged,
                         &HmVision::rChanged}) {
            // With vision as the context object, a signal emitted on another thread is queued to
            // vision's own thread, so signal_order is never changed from the measuring thread.
            QObject::connect(&vision, sig, &vision, [this, sig] {
                signal_order << (sig == &HmVision::aChanged   ? "a"
                                 : sig == &HmVision::xChanged ? "x"
                                 : sig == &HmVision::yChanged ? "y"
                                 : sig == &HmVision::qChanged ? "q"
                                                              : "r");
            });
        }
    }
    void TearDown() override
    {
        server.stop();
        QDir::setCurrent(saved_cwd);
        eye_instance = nullptr;
        vision_instance = nullptr;
    }
};

}  // namespace

TEST_F(VisionTest, InitialState)
{
    HmVision fresh;
    EXPECT_FALSE(fresh.get_r());
    EXPECT_EQ(fresh.get_x(), 0.0);
    EXPECT_EQ(fresh.get_y(), 0.0);
    EXPECT_EQ(fresh.get_a(), 0.0);
    EXPECT_EQ(fresh.get_q(), 0.0);
    EXPECT_EQ(fresh.width(), 200);
    EXPECT_EQ(fresh.height(), 200);
    EXPECT_EQ(fresh.result(), (QVariantList{false, 0.0, 0.0, 0.0, 0.0}));
    // Converted to a fixed format so that pixel() can be compared with qRgb values. Opposite
    // corners stand for the uniform fill.
    const QImage t = fresh.templ().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(t.size(), QSize(200, 200));
    EXPECT_EQ(t.pixel(0, 0), qRgb(0, 0, 20));
    EXPECT_EQ(t.pixel(199, 199), qRgb(0, 0, 20));
    EXPECT_EQ(fresh.property("width").toInt(), 200);
    EXPECT_EQ(fresh.property("r").toBool(), false);
}

TEST(VisionBody, FifteenRowsByteForByte)
{
    const QByteArray expected =
        "--margin\r\n"
        "Content-Disposition: form-data; name=\"processor\"\r\n\r\n"
        "Siraitia grosvenorii\r\n"
        "--margin\r\n"
        "Content-Disposition: form-data; name=\"unique\"\r\n\r\n"
        "id\r\n"
        "--margin\r\n"
        "Content-Disposition: form-data; name=\"capture\"; filename=\"capture.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n"
        "\r\n"
        "--margin\r\n"
        "Content-Disposition: form-data; name=\"template\"; filename=\"template.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n"
        "\r\n"
        "--margin--\r\n";
    const QByteArray empty = vision_body(QByteArray(), QByteArray(), "Siraitia grosvenorii", "id");
    EXPECT_EQ(empty, expected);
    // With both images empty, this is the size of the framing alone. The fuller body below has to
    // be exactly 385 + 32 + 6 = 423 bytes, which shows that no byte was dropped, added or escaped.
    EXPECT_EQ(empty.size(), 385);
    // The literal has 31 characters, so a length of 32 takes in its closing zero byte. The capture
    // therefore holds a zero, a line break and leading dashes, and would be cut short if it were
    // handled as a C string or text.
    const QByteArray cap("\xff\xd8 capture \r\n--not the boundary", 32);
    const QByteArray tpl("\xff\xd8 tpl", 6);
    const QByteArray full = vision_body(cap, tpl, "Siraitia grosvenorii", "id");
    EXPECT_EQ(full.size(), 385 + cap.size() + tpl.size());
    EXPECT_TRUE(full.contains("Content-Type: image/jpeg\r\n\r\n" + cap + "\r\n--margin\r\n"));
    EXPECT_TRUE(full.contains("Content-Type: image/jpeg\r\n\r\n" + tpl + "\r\n--margin--\r\n"));
}

TEST_F(VisionTest, RequestIsTheMultipartPostOfFrameAndTemplate)
{
    server.push(visionsim::Reply::offset(1, 2));
    LogCapture log;
    const QVariantList r = vision.calc();
    ASSERT_EQ(server.count(), 1);
    // The reply is logged as it came.
    EXPECT_TRUE(log.has("debug: ack: " + QString::fromUtf8(visionsim::offset_json(visionsim::Reply::offset(1, 2)))))
        << log.all().join('\n').toStdString();
    const visionsim::Request req = server.requests().front();
    EXPECT_EQ(req.verdict, QString());
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/scenarios/socket_cell");
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; boundary=margin");
    EXPECT_EQ(req.header("Content-Length"), QByteArray::number(req.body.size()));
    EXPECT_EQ(req.processor, "Siraitia grosvenorii");
    EXPECT_EQ(req.unique, "id");
    // Rebuilds the body from the parsed parts. Equality with the raw body rules out extra headers
    // or stray bytes that the parser might have passed over.
    EXPECT_EQ(req.body, vision_body(req.capture, req.templ, "Siraitia grosvenorii", "id"));
    // The capture is the current frame, the template the placeholder, both JPEG.
    const QImage cap = QImage::fromData(req.capture, "JPEG");
    EXPECT_EQ(cap.size(), QSize(512, 512));
    // A byte comparison works because both sides encode the same frame with the same encoder
    // settings.
    EXPECT_EQ(req.capture, jpeg(eye.snap().toImage()));
    EXPECT_EQ(QImage::fromData(req.templ, "JPEG").size(), QSize(200, 200));
    EXPECT_EQ(r.size(), 5);
}

namespace {
struct ReplyCase {
    // Also becomes the test's name, so it must be unique and made of letters and digits only, as
    // GoogleTest requires.
    const char* name;
    visionsim::Reply reply;
    QVariantList expected;  // empty: a failed measurement
    const char* error;      // "" none; "install" the service message; else a prefix
};

// A 200 reply with a body counts as an answer even when it is no JSON object: the missing values
// become false and 0. An empty body, an error status, a broken connection or a timeout is a
// failure and gives an empty list. Types are taken strictly, so the string "true" reads as false
// and "3" as 0. At the limits, an x of 32768 is accepted, while a y of -32768 and an x of 40000
// are refused.
std::vector<ReplyCase> reply_cases()
{
    using visionsim::Reply;
    // Five values, not an empty list: the service answered, but nothing usable was in the reply.
    const QVariantList zero{false, 0.0, 0.0, 0.0, 0.0};
    return {
        {"Good", Reply::offset(3.5, -1, 0.2, 0.9), {true, 3.5, -1.0, 0.2, 0.9}, ""},
        {"ResultFalse", Reply::offset(1, 2, 0.5, 0.1, false), {false, 1.0, 2.0, 0.5, 0.1}, ""},
        {"EmptyObject", Reply::raw(200, "{}"), zero, ""},
        {"MissingMembers", Reply::raw(200, R"({"result":true,"offset":{"y":4}})"), {true, 0.0, 4.0, 0.0, 0.0}, ""},
        {"WrongTypes", Reply::raw(200, R"({"result":"true","offset":{"x":"3","y":null},"angle":[1],"quality":{}})"), zero, ""},
        {"OffsetNotAnObject", Reply::raw(200, R"({"result":true,"offset":[1,2],"angle":1,"quality":1})"), {true, 0.0, 0.0, 1.0, 1.0}, ""},
        {"ExtraMembersIgnored",
         Reply::raw(200, R"({"note":"x","result":true,"offset":{"z":9,"x":1,"y":2},"angle":3,"quality":0.5})"),
         {true, 1.0, 2.0, 3.0, 0.5}, ""},
        {"NotJson", Reply::raw(200, "hello"), zero, ""},
        {"JsonArray", Reply::raw(200, "[1,2,3]"), zero, ""},
        {"LargestMove", Reply::raw(200, R"({"result":true,"offset":{"x":32768,"y":-32767.9},"angle":0,"quality":1})"),
         {true, 32768.0, -32767.9, 0.0, 1.0}, ""},
        {"EmptyBody", Reply::raw(200, ""), {}, "install"},
        {"ServerError", Reply::raw(500, R"({"result":true})"), {}, "install"},
        {"NotFound", Reply::raw(404, "no such scenario"), {}, "install"},
        {"DroppedWithoutAnswer", Reply::close(), {}, "install"},
        {"ClosedWithoutAnswer", Reply::hangup(), {}, "install"},
        {"NoAnswer", Reply::no_answer(), {}, "install"},
        {"ReplyCutShort", Reply::truncated(R"({"result":true,"offset":{"x":1,"y":2},"angle":0,"quality":1})"), {}, "install"},
        {"BeyondA16BitMove", Reply::raw(200, R"({"result":true,"offset":{"x":40000,"y":0},"angle":0,"quality":1})"), {},
         "Unusable vision result: "},
        {"NegativeBeyond", Reply::raw(200, R"({"result":true,"offset":{"x":0,"y":-32768},"angle":0,"quality":1})"), {},
         "Unusable vision result: "},
        // The parser refuses a number beyond a double: no JSON object, so false and zeros.
        {"OverflowingNumber", Reply::raw(200, R"({"result":true,"offset":{"x":1e999,"y":0},"angle":0,"quality":1})"), zero, ""},
    };
}

class ReplyTest : public VisionTest, public ::testing::WithParamInterface<ReplyCase> {};
}  // namespace

TEST_P(ReplyTest, GivesTheResultOrAFailure)
{
    const ReplyCase& c = GetParam();
    vision.set_post_timeout(500);  // bounds the case that gets no answer
    server.push(c.reply);
    QSignalSpy errors(&vision, &HmVision::errorFound);
    LogCapture log;
    const QVariantList r = vision.calc();
    EXPECT_EQ(r, c.expected);
    // result() holds the outcome of the latest measurement, and a failure replaces an earlier good
    // result with the empty list.
    EXPECT_EQ(vision.result(), c.expected);
    const QString error = QString::fromUtf8(c.error);
    if (error.isEmpty()) {
        EXPECT_EQ(errors.count(), 0);
        // All five signals come, in this order, even when nothing has changed: the EmptyObject
        // case starts from zeros and ends with zeros.
        EXPECT_EQ(signal_order, (QStringList{"a", "x", "y", "q", "r"}));
    } else {
        ASSERT_EQ(errors.count(), 1);
        if (error == "install") {
            EXPECT_EQ(errors.at(0).at(0).toString(), kInstall);
            EXPECT_TRUE(log.has("critical: " + kInstall));
        } else {
            EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(error)) << errors.at(0).at(0).toString().toStdString();
        }
        // A failure announces itself through errorFound alone, without any of the change signals.
        EXPECT_TRUE(signal_order.isEmpty());
        // A failed measurement leaves every getter answering.
        EXPECT_FALSE(vision.get_r());
        EXPECT_EQ(vision.get_x(), 0.0);
        EXPECT_EQ(vision.get_q(), 0.0);
    }
    // One measurement is one POST, whatever came of it: the next measurement's
    // request is the next one the service sees.
    EXPECT_EQ(server.count(), 1);
    server.push(visionsim::Reply::offset(7, 8));
    // Only x and y are given to offset(); the result true, angle 0 and quality 1 are its defaults.
    EXPECT_EQ(vision.calc(), (QVariantList{true, 7.0, 8.0, 0.0, 1.0}));
    ASSERT_EQ(server.count(), 2);
    EXPECT_EQ(server.requests().at(1).verdict, QString());
}

// The generator gives each case its own name, so a failing run shows "Good" or "NotJson" and not
// just an index.
INSTANTIATE_TEST_SUITE_P(Vision, ReplyTest, ::testing::ValuesIn(reply_cases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

// A service that drops the connection without an answer gets the measurement
// once: nothing sends it again, and the failure is reported.
TEST_F(VisionTest, DroppedConnectionIsOnePostAndAReportedFailure)
{
    for (const visionsim::Reply& drop : {visionsim::Reply::close(), visionsim::Reply::hangup()}) {
        SCOPED_TRACE(int(drop.kind));
        // Empties the records of the previous round, so the count of two requests below covers
        // this round only.
        server.clear();
        server.push(drop);
        // Kept for the second measurement. If the dropped POST were sent again, the repeat would
        // take this answer and the first calc() would return five values.
        server.push(visionsim::Reply::offset(1, 1));
        QSignalSpy errors(&vision, &HmVision::errorFound);
        LogCapture log;
        EXPECT_TRUE(vision.calc().isEmpty());
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), kInstall);
        EXPECT_TRUE(log.has("debug: error: " + QString::number(int(QNetworkReply::RemoteHostClosedError)) +
                            "/Connection closed"))
            << log.all().join('\n').toStdString();
        // The next measurement is the service's second request: the first was never sent again.
        EXPECT_EQ(vision.calc().size(), 5);
        const QVector<visionsim::Request> seen = server.requests();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].verdict, QString());
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[1].verdict, QString());
    }
}

TEST_F(VisionTest, NoServiceListeningFailsOnceWithTheServiceMessage)
{
    // Read before the stop, so the client is pointed at a port that was just released and the
    // connection is refused at once, without waiting for a timeout.
    const quint16 port = server.port();
    server.stop();
    db_set_g("CONF", "kvcv", QString("127.0.0.1:%1").arg(port));
    QSignalSpy errors(&vision, &HmVision::errorFound);
    LogCapture log;
    EXPECT_TRUE(vision.calc().isEmpty());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), kInstall);
    EXPECT_TRUE(signal_order.isEmpty());
    // The error code and text, then the line of its own.
    const QStringList lines = log.all();
    const int at = lines.indexOf("debug: error: " + QString::number(int(QNetworkReply::ConnectionRefusedError)) +
                                 "/Connection refused");
    // indexOf gives -1 when the line is absent. Stopping here matters, since at + 1 would then be
    // 0 and could match the first log line by accident.
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.indexOf("debug: throwing error;"), at + 1);
    // The reply is logged even when there is none, so the line ends right after the prefix.
    EXPECT_TRUE(log.has("debug: ack: "));
    EXPECT_TRUE(log.has("critical: " + kInstall));
    EXPECT_TRUE(vision.result().isEmpty());
}

TEST_F(VisionTest, PostGivesUpOnAServiceThatNeverAnswers)
{
    server.push(visionsim::Reply::no_answer());
    LogCapture log;
    // Calls post() directly with a limit of 300 ms. The two images can be any bytes, since only
    // the wait is under test.
    const QString reply = post(QUrl(QString("http://127.0.0.1:%1/scenarios/socket_cell").arg(server.port())),
                               "c", "t", "Siraitia grosvenorii", "id", 300);
    // Giving up looks the same to the caller as an empty reply: an empty string, with the reason
    // only in the log.
    EXPECT_EQ(reply, QString());
    EXPECT_TRUE(log.has("debug: throwing error;"));
    EXPECT_EQ(server.count(), 1);
}

TEST_F(VisionTest, SaveTrainsTheCentredWindow)
{
    struct Row {
        int frame, window;
        int left;
        QSize size;
    };
    // left is half the difference between frame and window, rounded down: (512 - 200) / 2 = 156,
    // and (513 - 200) / 2 = 156.5 also gives 156. With a window of 600 the start would be
    // negative, so the cut begins at 0 and is only 512 wide.
    const Row rows[] = {
        {512, 200, 156, {200, 200}},
        {513, 200, 156, {200, 200}},
        {512, 600, 0, {512, 512}},  // the window is clipped to the frame
    };
    for (const Row& row : rows) {
        deliver_pattern(row.frame, row.frame);
        // Set again for each row, because register_templ() at the end of the previous one
        // overwrote the window size.
        vision.setWidth(row.window);
        vision.setHeight(row.window);
        QSignalSpy t(&vision, &HmVision::tChanged);
        // Removes the previous row's file, so the size check below can only pass on a file that
        // this save() wrote.
        QFile::remove("templ.JPEG");
        LogCapture log;
        vision.save();
        EXPECT_EQ(t.count(), 1);
        EXPECT_TRUE(log.has("debug: saving template."));
        const QImage frame = grey(eye.snap());
        // An exact match shows that the template in memory is cut from the frame itself and has
        // not been through JPEG. Neighbouring columns of the pattern differ by 1 and rows by 2, so
        // a window shifted by one pixel would show.
        EXPECT_EQ(grey(vision.templ()), frame.copy(QRect(QPoint(row.left, row.left), row.size))) << row.frame;

        const QVariant stored = db_get("VISION", "templ", QVariant());
        const QImage back = QImage::fromData(QByteArray::fromBase64(stored.toString().toLatin1()), "JPEG");
        // Only the size is compared for the stored copy and the file, since JPEG does not keep
        // pixel values exactly.
        EXPECT_EQ(back.size(), row.size);
        EXPECT_EQ(QImage(cwd.filePath("templ.JPEG"), "JPEG").size(), row.size);

        vision.register_templ();
        // Loading a template sets the window to the template's size: in the last row it goes from
        // 600 to 512.
        EXPECT_EQ(vision.width(), row.size.width());
        EXPECT_EQ(vision.height(), row.size.height());
    }
    // Stored as a byte array in the per-job file.
    const QString file = testkit::read_file(env.localFile());
    EXPECT_TRUE(file.contains("templ=\"@ByteArray(")) << file.left(300).toStdString();
}

TEST_F(VisionTest, RegisterTemplLoadsTheStoredTemplate)
{
    QSignalSpy t(&vision, &HmVision::tChanged);
    // Nothing stored: the placeholder again, re-encoded.
    vision.setWidth(50);
    vision.register_templ();
    EXPECT_EQ(t.count(), 1);
    // The width goes from 50 back to 200, because the loaded template decides the window size even
    // when it is the placeholder.
    EXPECT_EQ(vision.width(), 200);
    EXPECT_EQ(vision.templ().size(), QSize(200, 200));

    // Width and height differ, so a mix-up of the two would be noticed.
    QImage small(40, 10, QImage::Format_RGB32);
    small.fill(qRgb(200, 200, 200));
    db_set("VISION", "templ", jpeg(small).toBase64());
    vision.register_templ();
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(vision.width(), 40);
    EXPECT_EQ(vision.height(), 10);

    // Data that is no JPEG changes nothing.
    db_set("VISION", "templ", QByteArray("bm90IGFuIGltYWdl"));
    vision.register_templ();
    // Refused data sends no tChanged, and the earlier 40 x 10 template stays in use.
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(vision.width(), 40);
    EXPECT_EQ(vision.templ().size(), QSize(40, 10));

    // Survives a restart of the stores.
    db_set("VISION", "templ", jpeg(small).toBase64());
    env.reopen();
    // A new client starts with a width of 200, so 40 can only have come from the reopened store.
    HmVision other;
    other.register_templ();
    EXPECT_EQ(other.width(), 40);
}

// One thread measures while this one reads. The replies are built so that a result mixed from two
// measurements can be recognised.
TEST_F(VisionTest, ResultAndTemplateStayWholeWhileAnotherThreadMeasures)
{
    for (int i = 0; i < 20; ++i)
        server.push(visionsim::Reply::offset(i, -i));
    std::atomic<int> done{0};
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < 20; ++i)
            vision.calc();
        done = 1;
    });
    worker->start();
    int bad = 0;
    // Ends when the worker is done; the upper limit keeps the loop finite if it never finishes.
    for (int i = 0; i < 100000 && !done; ++i) {
        const QVariantList r = vision.result();
        if (!r.isEmpty() && r.size() != 5)
            ++bad;
        // The initial zeros pass as well, because 0.0 equals -0.0.
        if (r.size() == 5 && r[1].toDouble() != -r[2].toDouble())
            ++bad;
        if (vision.templ().isNull())
            ++bad;
        // A short pause every 64 reads leaves the worker time to take its turn.
        if (i % 64 == 0)
            QThread::usleep(100);
    }
    // Has to succeed before the delete, since destroying a QThread that is still running aborts
    // the program.
    ASSERT_TRUE(worker->wait(30000));
    delete worker;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(server.count(), 20);
    // The last of the 20 replies is for i = 19, so the final result is known.
    EXPECT_EQ(vision.result(), (QVariantList{true, 19.0, -19.0, 0.0, 1.0}));
}

// The stand-in's own strictness: what the program must send.
namespace {
// Each piece reaches the stand-in (it has read it) before the next is sent.
QByteArray exchange(const visionsim::Server& server, const QList<QByteArray>& pieces)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.port());
    if (!s.waitForConnected(3000))
        return "no connection";
    // received() is a running total, so the count starts from its present value and each piece
    // raises the target by its own size.
    qint64 sent = server.received();
    for (const QByteArray& p : pieces) {
        s.write(p);
        s.waitForBytesWritten(3000);
        s.flush();
        sent += p.size();
        if (!testkit::wait_until([&] { return server.received() >= sent; }, 3000))
            return "piece not received";
    }
    QByteArray reply;
    // Reads until the server closes the connection, for at most 100 rounds of 50 ms, which is
    // about 5 s.
    for (int i = 0; i < 100 && s.state() == QAbstractSocket::ConnectedState; ++i) {
        s.waitForReadyRead(50);
        reply += s.readAll();
    }
    // Picks up bytes that arrived together with the close, after the loop's last read.
    return reply + s.readAll();
}

// The length is a parameter and not taken from a body, so a test can announce a wrong one.
QByteArray head(const QByteArray& path, const QByteArray& type, qint64 length)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}
}  // namespace

TEST_F(VisionTest, StandInTakesOnlyTheMeasurementPost)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const QByteArray j = jpeg(img);
    const QByteArray good = vision_body(j, j, "Siraitia grosvenorii", "id");
    const QByteArray type = "multipart/form-data; boundary=margin";
    QByteArray swapped = good;
    // The new name is one byte shorter than the old, so the matching row uses the size of swapped
    // and not that of good; otherwise the length check could fail before the part check.
    swapped.replace("name=\"processor\"", "name=\"unique__\"");
    struct Row {
        const char* name;
        QList<QByteArray> pieces;
        const char* reason;  // "" = taken
    };
    // Each refused row breaks one thing and names the start of the expected reason. "length short"
    // announces 3 bytes too few, so 3 are left over after the body; the changed processor name
    // keeps its length, so the announced size still fits; "in segments" sends the good request as
    // headers, 100 bytes and the rest.
    const Row rows[] = {
        {"whole", {head("/scenarios/socket_cell", type, good.size()) + good}, ""},
        {"in segments", {head("/scenarios/socket_cell", type, good.size()), good.left(100), good.mid(100)}, ""},
        {"path", {head("/scenarios", type, good.size()) + good}, "path is not"},
        {"boundary", {head("/scenarios/socket_cell", "multipart/form-data; boundary=edge", good.size()) + good}, "Content-Type"},
        {"length short", {head("/scenarios/socket_cell", type, good.size() - 3) + good}, "bytes after the body"},
        {"part order", {head("/scenarios/socket_cell", type, swapped.size()) + swapped}, "part 1 headers"},
        {"processor", {head("/scenarios/socket_cell", type, good.size()) +
                       QByteArray(good).replace("Siraitia grosvenorii", "Siraitia grosvenoriX")}, "processor is not"},
        {"not jpeg", {head("/scenarios/socket_cell", type, 0) }, "body does not open"},
    };
    for (const Row& row : rows) {
        server.clear();
        server.push(visionsim::Reply::offset(0, 0));
        const QByteArray reply = exchange(server, row.pieces);
        // A refused request is recorded as well, which is how its verdict can be read afterwards.
        ASSERT_EQ(server.count(), 1) << row.name;
        const QString verdict = server.requests().front().verdict;
        if (!*row.reason) {
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << row.name << reply.toStdString();
            EXPECT_EQ(verdict, QString()) << row.name;
        } else {
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 400")) << row.name << reply.toStdString();
            EXPECT_TRUE(verdict.startsWith(row.reason)) << row.name << ": " << verdict.toStdString();
            // The reason is also sent back in the 400 reply, so the client's side can see it.
            EXPECT_TRUE(reply.contains(verdict.toUtf8())) << row.name;
        }
    }
    // A capture that is no JPEG image.
    const QByteArray bad = vision_body("not an image", j, "Siraitia grosvenorii", "id");
    server.clear();
    const QByteArray reply = exchange(server, {head("/scenarios/socket_cell", type, bad.size()) + bad});
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 400"));
    // value(0) gives a default request if none was recorded, so the check fails normally where an
    // index access would go out of range.
    EXPECT_EQ(server.requests().value(0).verdict, "capture is no JPEG image");
}
