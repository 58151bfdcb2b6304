/*
 * Computes the MD5 and SHA-1 of a file or of bytes in memory through OpenSSL's EVP interface.
 * DigestFile opens and checks the file, then reads it in blocks of DigestBlockSize into two
 * buffers that take turns. For each block, a SideThread feeds MD5 while the calling thread feeds
 * SHA-1 and reads the next block into the other buffer; Wait() joins the two before the buffers
 * swap. ReadBlock absorbs short reads and EINTR, Fd closes the descriptor on every return, and
 * FinalHex turns each context into lower-case hex.
 */
#include "mediatools/file_digests.h"

#include <QByteArray>
#include <QFile>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/messages.h"

namespace {
constexpr ResString rsnodigests{"rsnodigests", "the digests are not available"};
constexpr ResString rsdigestnotregular{"rsdigestnotregular", "not a regular file"};
} // namespace

namespace {
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Returns an empty pointer when the context cannot be made or the init fails, so callers test only
// for null; a context whose init failed is still freed by the unique_ptr.
MdCtx NewDigest(const EVP_MD* md)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    return ctx;
}

QString FinalHex(EVP_MD_CTX* ctx)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, out, &len) != 1)
        return {};
    // toHex gives two lower-case digits per byte: 16 MD5 bytes become 32 characters, 20 SHA-1
    // bytes become 40; a failed final gives an empty string.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex());
}

// One task at a time on a thread of its own, for the second digest of a block.
class SideThread {
public:
    // The worker starts here, and thread_ is declared last, so m_, cv_ and both flags are built
    // before Loop can touch them.
    SideThread() : thread_([this] { Loop(); }) {}
    // quit_ is set under the lock so Loop cannot miss it between its test and its wait; a task
    // still pending is run before Loop returns and join ends.
    ~SideThread()
    {
        {
            std::lock_guard l(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void Post(std::function<void()> task)
    {
        {
            // busy_ is set in the same locked step as the task, so a Wait() right after Post
            // cannot see it false before the worker has run the task.
            std::lock_guard l(m_);
            task_ = std::move(task);
            busy_ = true;
        }
        cv_.notify_all();
    }
    void Wait()
    {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return !busy_; });
    }

private:
    void Loop()
    {
        std::unique_lock l(m_);
        for (;;) {
            // The predicate covers spurious wakeups and a notify sent before this wait began.
            cv_.wait(l, [this] { return quit_ || task_; });
            if (!task_)
                return;
            auto task = std::move(task_);
            task_ = nullptr;
            // The task runs unlocked, so Post, Wait and the destructor are not held up for the
            // length of a digest update.
            l.unlock();
            task();
            l.lock();
            busy_ = false;
            // cv_ serves both directions, so notify_all is needed to reach the thread in Wait as
            // well.
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> task_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// Fills the block unless the file ends first: the byte count, or -1 with
// errno kept in *err.
qint64 ReadBlock(int fd, char* buf, qint64 size, int* err)
{
    qint64 got = 0;
    while (got < size) {
        // read may return less than asked, so the loop goes on at buf + got until size bytes are
        // in or the file ends.
        const ssize_t n = ::read(fd, buf + got, size_t(size - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return -1;
        }
        // End of file gives a short count, or 0 when the previous block ended exactly at the end
        // of the file.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Owns the descriptor so every early return from DigestFile closes it.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

FileDigests DigestFile(const QString& path, const std::function<bool()>& cancelled,
                       const std::function<void(qint64, qint64)>& progress)
{
    FileDigests r;
    const auto fail = [&r](const Said& why) {
        r.outcome = FileDigests::Failed;
        r.error = why;
        return r;
    };
    if (path.isEmpty())
        return fail(SystemError(ENOENT));
    // Non-blocking open, so a pipe picked by mistake cannot hang the job
    // before its type is known.
    Fd f;
    f.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (f.fd < 0)
        return fail(SystemError(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        return fail(SystemError(errno));
    if (S_ISDIR(st.st_mode))
        return fail(SystemError(EISDIR));
    // Only regular files and block devices pass; a pipe, socket or character device gets
    // rsdigestnotregular.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return fail(Say(rsdigestnotregular));
    ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    qint64 total = st.st_size;
    // For a block device, the size comes from BLKGETSIZE64; if that ioctl fails, total is 0, and
    // progress then reports r.bytes as the total.
    if (S_ISBLK(st.st_mode)) {
        uint64_t size = 0;
        total = ::ioctl(f.fd, BLKGETSIZE64, &size) == 0 ? qint64(size) : 0;
    }
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    MdCtx md5 = NewDigest(EVP_md5());
    MdCtx sha1 = NewDigest(EVP_sha1());
    if (!md5 || !sha1)
        return fail(Say(rsnodigests));

    QByteArray blocks[2] = {QByteArray(DigestBlockSize, Qt::Uninitialized),
                            QByteArray(DigestBlockSize, Qt::Uninitialized)};
    int cur = 0;
    int err = 0;
    // For an empty file, n is 0, the loop is skipped, and the digests of no data are returned as
    // Done.
    qint64 n = ReadBlock(f.fd, blocks[cur].data(), DigestBlockSize, &err);
    // Declared after md5 and blocks, so its destructor joins the worker before those are destroyed
    // on any return.
    SideThread side;
    while (n > 0) {
        if (cancelled && cancelled()) {
            r.outcome = FileDigests::Cancelled;
            return r;
        }
        const char* data = blocks[cur].constData();
        // The task keeps a pointer into blocks[cur]; the buffer is read into again only after
        // side.Wait() below.
        side.Post([&md5, data, n] { EVP_DigestUpdate(md5.get(), data, size_t(n)); });
        EVP_DigestUpdate(sha1.get(), data, size_t(n));
        // The next block comes in while MD5 may still work on this one.
        const qint64 next = n == DigestBlockSize ? ReadBlock(f.fd, blocks[1 - cur].data(), DigestBlockSize, &err) : 0;
        // Must come before cur flips: the next read goes into the buffer MD5 has just been
        // reading.
        side.Wait();
        r.bytes += n;
        // total is raised to r.bytes when the file grew or its size was unknown, so done never
        // exceeds total.
        if (progress)
            progress(r.bytes, std::max(total, r.bytes));
        cur = 1 - cur;
        // A short block leaves next at 0 without another read, which ends the loop; a read error
        // leaves -1.
        n = next;
    }
    // A read error on any block fails the whole result, even after earlier blocks were hashed.
    if (n < 0)
        return fail(SystemError(err));
    if (cancelled && cancelled()) {
        r.outcome = FileDigests::Cancelled;
        return r;
    }
    r.md5 = FinalHex(md5.get());
    r.sha1 = FinalHex(sha1.get());
    r.outcome = FileDigests::Done;
    return r;
}

// On a context failure, outcome keeps FileDigests' default, Failed, and only error is set.
FileDigests DigestBytes(const QByteArray& data)
{
    FileDigests r;
    MdCtx md5 = NewDigest(EVP_md5());
    MdCtx sha1 = NewDigest(EVP_sha1());
    if (!md5 || !sha1) {
        r.error = Say(rsnodigests);
        return r;
    }
    EVP_DigestUpdate(md5.get(), data.constData(), size_t(data.size()));
    EVP_DigestUpdate(sha1.get(), data.constData(), size_t(data.size()));
    r.md5 = FinalHex(md5.get());
    r.sha1 = FinalHex(sha1.get());
    r.bytes = data.size();
    r.outcome = FileDigests::Done;
    return r;
}
