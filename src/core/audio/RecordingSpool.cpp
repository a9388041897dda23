#include "audio/RecordingSpool.h"

#include "audio/Wav.h"
#include "support/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Short enough that a crash loses little more than the audio still in the page cache,
// long enough that the writer takes the store's lock only a few times a second.
constexpr auto wakeInterval = 200ms;
// A power cut loses what the kernel had not written yet: syncing once a second bounds that
// to about a second of speech without a disk flush on every wake.
constexpr auto syncInterval = 1s;

constexpr auto riffSizeAt = 4;
constexpr auto dataSizeAt = 40;

class FileHandle {
public:
    explicit FileHandle(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString systemError(int code)
{
    return qt_error_string(code);
}

// Writes all of `size` bytes at `offset` (or at the file position for a negative offset),
// going on after short writes. The bytes that went in; errno of the failure, or 0.
std::pair<std::size_t, int> writeAll(int fd, const char* data, std::size_t size, off_t offset = -1)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = offset < 0
            ? ::write(fd, data + done, size - done)
            : ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {done, errno};
        }
        if (n == 0)
            return {done, EIO};
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

// Sets the RIFF and data sizes for `dataBytes` of samples; errno on failure, or 0.
int putSizes(int fd, std::uint64_t dataBytes)
{
    std::array<char, 4> field {};
    qToLittleEndian(static_cast<std::uint32_t>(36 + dataBytes), field.data());
    if (const int code = writeAll(fd, field.data(), field.size(), riffSizeAt).second; code != 0)
        return code;
    qToLittleEndian(static_cast<std::uint32_t>(dataBytes), field.data());
    return writeAll(fd, field.data(), field.size(), dataSizeAt).second;
}

int syncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A new directory entry survives a power cut only once its folder is synced.
void syncFolder(const QString& folder)
{
    const FileHandle dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
}

// The header every file of ours starts with, sizes aside.
bool isOurHeader(const char* header)
{
    const QByteArray canonical = Wav::encode({}, Wav::rate);
    return std::memcmp(header, canonical.constData(), riffSizeAt) == 0
        && std::memcmp(header + 8, canonical.constData() + 8, dataSizeAt - 8) == 0;
}

} // namespace

struct RecordingSpool::Writer {
    Writer(std::shared_ptr<const SampleStore> samples, QString file)
        : store(std::move(samples))
        , path(std::move(file))
    {
        thread = std::thread([this] { run(); });
    }

    ~Writer()
    {
        {
            const std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    std::optional<QString> finish()
    {
        {
            const std::lock_guard guard(lock);
            finishing = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
        return error;
    }

    void run()
    {
        if (!open())
            return;
        std::unique_lock guard(lock);
        while (true) {
            wake.wait_for(guard, wakeInterval, [this] { return finishing || stopping; });
            const bool last = finishing;
            if (stopping && !last)
                return;
            guard.unlock();
            if (!drain())
                return;
            if (last) {
                (void)sync();
                fd.reset();
                return;
            }
            if (std::chrono::steady_clock::now() - lastSync >= syncInterval && !sync())
                return;
            guard.lock();
        }
    }

    bool open()
    {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("cannot create the folder %1").arg(folder));
            return false;
        }
        // O_APPEND is out: Linux appends a pwrite() to such a file too, and the header's
        // sizes are rewritten in place.
        fd.reset(::open(QFile::encodeName(path).constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!fd.isOpen()) {
            fail(systemError(errno));
            return false;
        }
        // A file that was there already keeps its mode through O_CREAT.
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
            fail(systemError(errno));
            return false;
        }
        const QByteArray header = Wav::encode({}, Wav::rate);
        const auto [done, code]
            = writeAll(fd.get(), header.constData(), static_cast<std::size_t>(header.size()));
        if (code != 0) {
            fail(systemError(code));
            return false;
        }
        if (!sync())
            return false;
        syncFolder(folder);
        return true;
    }

    bool drain()
    {
        const std::vector<float> fresh = store->copy(written);
        if (fresh.empty()) {
            // The store was emptied for the next recording while this spool still ran;
            // what follows would belong to another dictation.
            if (store->count() < written) {
                fail(QStringLiteral("the recording was restarted before its file was finished"));
                return false;
            }
            return true;
        }
        if (!Wav::fitsHeader(written + fresh.size(), Wav::rate)) {
            fail(QStringLiteral("the recording is too long for a WAV file"));
            return false;
        }
        buffer.resize(2 * fresh.size());
        Wav::encodeSamples(fresh, buffer.data());
        const auto [done, code] = writeAll(fd.get(), buffer.data(), buffer.size());
        written += done / 2;
        if (code != 0) {
            fail(systemError(code));
            return false;
        }
        if (const int sizes = putSizes(fd.get(), 2 * static_cast<std::uint64_t>(written));
            sizes != 0) {
            fail(systemError(sizes));
            return false;
        }
        return true;
    }

    bool sync()
    {
        if (const int code = syncData(fd.get()); code != 0) {
            fail(systemError(code));
            return false;
        }
        lastSync = std::chrono::steady_clock::now();
        return true;
    }

    // Ends the spooling for this recording: retrying would only fail again on a full disk
    // and flood the log, and the samples are still in memory for the dictation itself.
    void fail(const QString& reason)
    {
        error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        if (fd.isOpen()) {
            // Cut a half-written sample and make the header match what is there, where
            // the file system still lets us.
            const auto dataBytes = 2 * static_cast<std::uint64_t>(written);
            if (::ftruncate(fd.get(), static_cast<off_t>(Wav::headerSize + dataBytes)) == 0
                && putSizes(fd.get(), dataBytes) == 0)
                (void)syncData(fd.get());
            fd.reset();
        }
        Log::info(QStringLiteral("spool: %1 (%2 s kept)")
                      .arg(*error)
                      .arg(static_cast<double>(written) / Wav::rate, 0, 'f', 2));
    }

    const std::shared_ptr<const SampleStore> store;
    const QString path;

    // Guards the two requests from the owner; everything below them belongs to the writer
    // thread until it is joined.
    std::mutex lock;
    std::condition_variable wake;
    bool finishing = false;
    bool stopping = false;

    FileHandle fd;
    std::size_t written = 0;
    std::vector<char> buffer;
    std::chrono::steady_clock::time_point lastSync;
    std::optional<QString> error;

    std::thread thread;
};

RecordingSpool::RecordingSpool(std::shared_ptr<const SampleStore> store, QString path)
    : m_path(std::move(path))
    , m_writer(std::make_unique<Writer>(std::move(store), m_path))
{
}

RecordingSpool::~RecordingSpool() = default;

std::optional<QString> RecordingSpool::finish()
{
    return m_writer->finish();
}

const QString& RecordingSpool::path() const
{
    return m_path;
}

QString RecordingSpool::fileName(const QString& id, const QString& modeRaw)
{
    // Dots are encoded too, so the first dot always ends the id and the last starts ".wav".
    return id + QLatin1Char('.')
        + QString::fromLatin1(QUrl::toPercentEncoding(modeRaw, {}, QByteArrayLiteral(".")))
        + QStringLiteral(".wav");
}

std::optional<RecordingSpool::Name> RecordingSpool::parseName(const QString& fileName)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    const QLatin1String extension(".wav");
    if (!fileName.endsWith(extension))
        return std::nullopt;
    const QString stem = fileName.chopped(extension.size());
    const qsizetype dot = stem.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString id = stem.left(dot);
    const QString encoded = stem.mid(dot + 1);
    if (encoded.isEmpty() || !uuid.match(id).hasMatch())
        return std::nullopt;
    Name name {id, QUrl::fromPercentEncoding(encoded.toUtf8())};
    // Only names exactly as fileName() makes them: no raw '>' or lower-case escapes, no
    // bytes that are not UTF-8.
    if (RecordingSpool::fileName(name.id, name.mode) != fileName)
        return std::nullopt;
    return name;
}

std::optional<std::size_t> RecordingSpool::repair(const QString& path, QString* error)
{
    const auto fail = [&](const QString& reason) -> std::optional<std::size_t> {
        if (error)
            *error = QStringLiteral("cannot repair %1: %2").arg(path, reason);
        return std::nullopt;
    };
    const FileHandle fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    if (!fd.isOpen())
        return fail(systemError(errno));
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return fail(systemError(errno));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("it is not a file"));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < Wav::headerSize)
        return fail(QStringLiteral("%1 bytes are too few for a WAV header").arg(size));
    std::array<char, Wav::headerSize> header {};
    if (::pread(fd.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return fail(systemError(errno));
    if (!isOurHeader(header.data()))
        return fail(QStringLiteral("it is not a recording of ours"));

    const std::uint64_t samples = (size - Wav::headerSize) / 2;
    if (!Wav::fitsHeader(samples, Wav::rate))
        return fail(QStringLiteral("it is too long for a WAV file"));
    const std::uint64_t dataBytes = 2 * samples;
    if (Wav::headerSize + dataBytes != size
        && ::ftruncate(fd.get(), static_cast<off_t>(Wav::headerSize + dataBytes)) != 0)
        return fail(systemError(errno));
    if (const int code = putSizes(fd.get(), dataBytes); code != 0)
        return fail(systemError(code));
    if (const int code = syncData(fd.get()); code != 0)
        return fail(systemError(code));
    return static_cast<std::size_t>(samples);
}
