#include "platform/http/file_server.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/byte_ranges.hpp"
#include "platform/http/compression.hpp"
#include "platform/http/http_date.hpp"
#include "platform/http/mime.hpp"
#include "platform/http/preconditions.hpp"

namespace platform::http {
namespace {

constexpr std::string_view kIndexPage = "/index.html";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
// Folders are never listed: a folder without an index page gets this page
// with an empty list.
constexpr std::string_view kEmptyListing =
    "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n</pre>\n";

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }

    int Get() const { return fd_; }

  private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_;
};

struct OpenFile {
    FileDescriptor fd;
    struct stat info {};

    bool IsDirectory() const { return S_ISDIR(info.st_mode); }
    std::uint64_t Size() const { return static_cast<std::uint64_t>(info.st_size); }
};

// Opens a regular file or a folder for reading; the error is the errno value.
std::expected<OpenFile, int> Open(const std::string& path) {
    // A NUL (from "%00" in the URL) would silently cut the name short.
    if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    // O_NONBLOCK: opening a FIFO must not stall the thread serving requests.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) return std::unexpected(errno);
    OpenFile file{std::move(fd)};
    if (::fstat(file.fd.Get(), &file.info) != 0) return std::unexpected(errno);
    // Devices, FIFOs and sockets are not files to serve.
    if (!S_ISREG(file.info.st_mode) && !S_ISDIR(file.info.st_mode)) return std::unexpected(EACCES);
    return file;
}

// True when the opened file lies inside folder once every symbolic link is
// resolved: a link in the folder must not serve a file from elsewhere.
bool InsideFolder(const OpenFile& file, const std::string& folder) {
    char resolvedFolder[PATH_MAX];
    if (::realpath(folder.c_str(), resolvedFolder) == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.fd.Get());
    char resolvedFile[PATH_MAX];
    ssize_t n = ::readlink(link, resolvedFile, sizeof resolvedFile);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof resolvedFile) return false;
    std::string_view filePath(resolvedFile, static_cast<size_t>(n));
    std::string_view folderPath(resolvedFolder);
    if (filePath == folderPath) return true;
    if (folderPath == "/") return true;
    return filePath.size() > folderPath.size() && filePath.starts_with(folderPath) &&
           filePath[folderPath.size()] == '/';
}

// Reads exactly length bytes at offset into dst.
bool ReadAt(int fd, std::uint64_t offset, char* dst, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::pread(fd, dst, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file shrank under us
        dst += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Appends length bytes of the file at offset to out.
bool AppendFromFile(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    bool ok = true;
    std::size_t before = out.size();
    out.resize_and_overwrite(before + length, [&](char* data, std::size_t) {
        ok = ReadAt(fd, offset, data + before, length);
        return ok ? before + length : before;
    });
    return ok;
}

void RemoveHeader(Context& c, std::string_view name) {
    auto& headers = c.Resp().headers;
    std::erase_if(headers, [&](const Header& h) {
        return h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0;
    });
}

bool IsHead(const Context& c) { return c.Method() == "HEAD"; }

void MarkHead(Context& c) {
    if (IsHead(c)) c.Resp().suppressBody = true;
}

// A HEAD answer leaves the body out, so it is never read: the length alone
// is announced, and the engine sends it in place of the empty body's.
void AnswerHeadersOnly(Context& c, int status, std::uint64_t bodyLength) {
    c.SetHeader("Content-Length", std::to_string(bodyLength));
    c.Data(status, {}, std::string());
    c.Resp().suppressBody = true;
}

// Answers with length bytes of the file from offset.
bool AnswerFileBytes(Context& c, int status, const OpenFile& file, std::uint64_t offset, std::uint64_t length) {
    if (IsHead(c)) {
        AnswerHeadersOnly(c, status, length);
        return true;
    }
    std::string body;
    if (!AppendFromFile(file.fd.Get(), offset, length, body)) return false;
    c.Data(status, {}, std::move(body));
    return true;
}

// A plain-text answer: the text followed by a line feed.
void WriteError(Context& c, int status, std::string_view text) {
    c.SetHeader("Content-Type", std::string(kPlainText));
    c.SetHeader("X-Content-Type-Options", "nosniff");
    std::string body;
    body.reserve(text.size() + 1);
    body.append(text).push_back('\n');
    c.Data(status, kPlainText, std::move(body));
}

void WriteOpenError(Context& c, int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return WriteError(c, 404, "404 page not found");
        case EACCES:
        case EPERM:
            return WriteError(c, 403, "403 Forbidden");
        default:
            return WriteError(c, 500, "500 Internal Server Error");
    }
}

// Escapes what would end the path part of a URL or break a header line, so a
// redirect built from a file name always points where it should.
std::string EscapeLocation(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || ch == '%' || ch == '?' || ch == '#' || ch == '"' || ch == '\\') {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// A 301 to a location relative to the current address, keeping the query.
void LocalRedirect(Context& c, std::string_view target) {
    std::string location = EscapeLocation(target);
    if (!c.RawQuery().empty()) {
        location.push_back('?');
        location.append(c.RawQuery());
    }
    c.SetHeader("Location", std::move(location));
    c.StatusOnly(301);
}

// The last element of a slash-separated path, trailing slashes ignored;
// "/" for a path of slashes only, "." for an empty one.
std::string_view BaseName(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ContainsDotDotSegment(std::string_view path) {
    if (path.find("..") == std::string_view::npos) return false;
    while (!path.empty()) {
        auto end = path.find_first_of("/\\");
        if (path.substr(0, end) == "..") return true;
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return false;
}

std::string MakeBoundary() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary(32, '0');
    for (std::size_t i = 0; i < boundary.size(); i += 16) {
        std::uint64_t bits = generator();
        for (std::size_t j = 0; j < 16; ++j, bits >>= 4) boundary[i + j] = kHex[bits & 0xF];
    }
    return boundary;
}

// Several ranges as one multipart/byteranges body, each part with its own
// Content-Type and Content-Range.
bool WriteMultipart(Context& c, const OpenFile& file, const std::vector<ByteRange>& ranges,
                    std::string_view contentType) {
    std::string boundary = MakeBoundary();
    std::uint64_t size = file.Size();
    std::vector<std::string> partHeads;
    partHeads.reserve(ranges.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string head = i == 0 ? "--" : "\r\n--";
        head.append(boundary).append("\r\nContent-Type: ").append(contentType);
        head.append("\r\nContent-Range: ").append(ranges[i].ContentRange(size)).append("\r\n\r\n");
        total += head.size() + ranges[i].length;
        partHeads.push_back(std::move(head));
    }
    std::string tail = "\r\n--" + boundary + "--\r\n";
    total += tail.size();
    c.SetHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
    if (IsHead(c)) {
        AnswerHeadersOnly(c, 206, total);
        return true;
    }

    std::string body;
    body.reserve(total);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        body.append(partHeads[i]);
        if (!AppendFromFile(file.fd.Get(), ranges[i].start, ranges[i].length, body)) return false;
    }
    body.append(tail);
    c.Data(206, {}, std::move(body));
    return true;
}

// The content type by the name's extension, else by the first bytes.
std::string_view ContentTypeOf(const OpenFile& file, std::string_view name) {
    std::string_view byName = TypeByExtension(ExtensionOf(name));
    if (!byName.empty()) return byName;
    char head[kSniffLength];
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kSniffLength));
    if (!ReadAt(file.fd.Get(), 0, head, length)) length = 0;
    return DetectContentType(std::string_view(head, length));
}

// The gzip forms of files, made once per file version (path, modification
// time, size) and kept up to a total size; the oldest go first.
class GzipFileCache {
  public:
    static constexpr std::size_t kCapacity = 16 << 20;
    static constexpr std::uint64_t kLargestFile = 4 << 20;

    std::shared_ptr<const std::string> Find(const std::string& path, std::int64_t version, std::uint64_t size) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(path);
        if (found == entries_.end() || found->second.version != version || found->second.size != size) return nullptr;
        return found->second.gzip;
    }

    void Store(const std::string& path, std::int64_t version, std::uint64_t size,
               std::shared_ptr<const std::string> gzip) {
        std::lock_guard lock(mutex_);
        if (auto old = entries_.find(path); old != entries_.end()) Erase(old);
        total_ += gzip->size();
        order_.push_back(path);
        entries_.emplace(path, Entry{version, size, std::move(gzip), std::prev(order_.end())});
        while (total_ > kCapacity && !order_.empty()) Erase(entries_.find(order_.front()));
    }

  private:
    struct Entry {
        std::int64_t version;
        std::uint64_t size;
        std::shared_ptr<const std::string> gzip;
        std::list<std::string>::iterator position;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    void Erase(Entries::iterator entry) {
        total_ -= entry->second.gzip->size();
        order_.erase(entry->second.position);
        entries_.erase(entry);
    }

    std::mutex mutex_;
    Entries entries_;
    std::list<std::string> order_;
    std::size_t total_ = 0;
};

GzipFileCache& FileCache() {
    static GzipFileCache cache;
    return cache;
}

// The gzip form of the file, from the cache or made and stored now; null when
// the file is too large to keep or cannot be read.
std::shared_ptr<const std::string> GzipForm(const OpenFile& file, const std::string& path, std::int64_t version) {
    // Files are compressed once, so the slowest level of plain deflate is worth it.
    constexpr int kFileLevel = 9;
    const std::uint64_t size = file.Size();
    if (size > GzipFileCache::kLargestFile) return nullptr;
    if (auto cached = FileCache().Find(path, version, size)) return cached;
    std::string identity;
    if (!AppendFromFile(file.fd.Get(), 0, size, identity)) return nullptr;
    auto compressed = Gzip(identity, kFileLevel);
    if (!compressed) return nullptr;
    auto form = std::make_shared<const std::string>(std::move(*compressed));
    FileCache().Store(path, version, size, form);
    return form;
}

// Sends a regular file: validators, preconditions, type, ranges.
void ServeContent(Context& c, const OpenFile& file, const std::string& name) {
    Validators validators;
    validators.modifiedSeconds = file.info.st_mtim.tv_sec;
    std::int64_t modifiedNanoseconds =
        static_cast<std::int64_t>(file.info.st_mtim.tv_sec) * 1'000'000'000 + file.info.st_mtim.tv_nsec;
    validators.etag = MakeETag(modifiedNanoseconds, file.info.st_size);
    if (validators.modifiedSeconds != 0) c.SetHeader("Last-Modified", FormatHttpDate(validators.modifiedSeconds));

    // A request without Accept-Encoding gets the answer it always got. One
    // that has it learns that the answer depends on it; the gzip form, with
    // its own entity tag, goes to a request that accepts it and asks for no
    // range (ranges are served from the file as it is).
    std::string_view contentType = ContentTypeOf(file, name);
    const bool rangeMethod = c.Method() == "GET" || c.Method() == "HEAD";
    std::shared_ptr<const std::string> gzipForm;
    if (c.HasRequestHeader("Accept-Encoding") && file.Size() >= kMinCompressedSize && CompressibleType(contentType)) {
        c.SetHeader("Vary", "Accept-Encoding");
        if (AcceptsGzip(c.GetHeader("Accept-Encoding")) && !(rangeMethod && c.HasRequestHeader("Range")))
            gzipForm = GzipForm(file, name, modifiedNanoseconds);
        if (gzipForm) validators.etag = GzipETag(validators.etag);
    }
    c.SetHeader("ETag", validators.etag);

    PreconditionResult precondition = EvaluatePreconditions(c, validators);
    switch (precondition.outcome) {
        case PreconditionOutcome::NotModified:
            return c.StatusOnly(304);
        case PreconditionOutcome::PreconditionFailed:
            return c.StatusOnly(412);
        case PreconditionOutcome::Proceed:
            break;
    }

    c.SetHeader("Content-Type", std::string(contentType));
    c.SetHeader("Accept-Ranges", "bytes");
    if (gzipForm) {
        c.SetHeader("Content-Encoding", "gzip");
        c.Resp().encoded = true;
        if (IsHead(c)) return AnswerHeadersOnly(c, 200, gzipForm->size());
        return c.Data(200, {}, *gzipForm);
    }
    c.Resp().encoded = true;

    const std::uint64_t size = file.Size();
    RangeRequest range;
    // Ranges are defined for GET only (and HEAD, which answers as GET would).
    if (std::string_view header = c.GetHeader("Range"); rangeMethod && precondition.rangeAllowed && !header.empty())
        range = ParseRange(header, size);

    bool ok = true;
    switch (range.kind) {
        case RangeRequest::Kind::Unsatisfiable:
            c.SetHeader("Content-Range", "bytes */" + std::to_string(size));
            return WriteError(c, 416, "invalid range: failed to overlap");
        case RangeRequest::Kind::Partial:
            if (range.ranges.size() > 1) {
                ok = WriteMultipart(c, file, range.ranges, contentType);
            } else {
                const ByteRange& only = range.ranges.front();
                c.SetHeader("Content-Range", only.ContentRange(size));
                ok = AnswerFileBytes(c, 206, file, only.start, only.length);
            }
            break;
        case RangeRequest::Kind::Whole:
            ok = AnswerFileBytes(c, 200, file, 0, size);
            break;
    }
    if (!ok) {
        for (std::string_view header : {"Content-Range", "Accept-Ranges", "ETag", "Last-Modified", "Content-Length"})
            RemoveHeader(c, header);
        WriteError(c, 500, "500 Internal Server Error");
    }
}

// A folder addressed with its trailing slash: its index page, or the empty
// listing with whatever status the answer already has. Under a static
// folder (root not empty) the index page, like any file, must lie inside it
// once links are resolved.
void ServeDirectory(Context& c, const OpenFile& directory, const std::string& fsPath, const std::string& root) {
    std::string indexPath = fsPath;
    while (indexPath.size() > 1 && indexPath.back() == '/') indexPath.pop_back();
    indexPath.append(kIndexPage);
    if (auto index = Open(indexPath); index && !index->IsDirectory() && (root.empty() || InsideFolder(*index, root)))
        return ServeContent(c, *index, indexPath);

    std::time_t modified = directory.info.st_mtim.tv_sec;
    if (modified != 0 && NotModifiedSince(c, modified)) return c.StatusOnly(304);
    if (modified != 0) c.SetHeader("Last-Modified", FormatHttpDate(modified));
    c.Data(c.StatusCode(), kHtml, std::string(kEmptyListing));
}

// Serves the already opened file at fsPath for the URL path urlPath. Under a
// static folder (root not empty) folders must be addressed with a trailing
// slash and files without one, and nothing outside root is served.
void ServeOpened(Context& c, const OpenFile& file, const std::string& fsPath, std::string_view urlPath,
                 const std::string& root) {
    const bool canonicalRedirects = !root.empty();
    bool slashEnd = !urlPath.empty() && urlPath.back() == '/';
    if (canonicalRedirects && !file.IsDirectory() && slashEnd) {
        std::string_view base = BaseName(urlPath);
        if (base == "/" || base == ".") base = {};
        return LocalRedirect(c, "../" + std::string(base));
    }
    if (file.IsDirectory()) {
        if (!slashEnd) return LocalRedirect(c, std::string(BaseName(urlPath)) + "/");
        return ServeDirectory(c, file, fsPath, root);
    }
    ServeContent(c, file, fsPath);
}

}  // namespace

std::string CleanAbsolutePath(std::string_view path) {
    std::string out = "/";
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (out.size() > 1) out.resize(out.find_last_of('/', out.size() - 2) + 1);
            continue;
        }
        out.append(segment).push_back('/');
    }
    if (out.size() > 1) out.pop_back();
    return out;
}

void ServeFile(Context& c, const std::string& filePath) {
    std::string_view urlPath = c.Path();
    if (ContainsDotDotSegment(urlPath)) {
        WriteError(c, 400, "invalid URL path");
    } else if (urlPath.ends_with(kIndexPage)) {
        // Relative, so the redirect stays right under any prefix.
        LocalRedirect(c, "./");
    } else if (auto file = Open(filePath); !file) {
        WriteOpenError(c, file.error());
    } else {
        ServeOpened(c, *file, filePath, urlPath, /*root=*/{});
    }
    MarkHead(c);
}

void ServeFromFolder(Context& c, std::string_view urlPrefix, const std::string& root, const Handler& notFound) {
    c.Status(404);
    std::string fsPath = root + CleanAbsolutePath(c.Param("filepath"));
    auto file = Open(fsPath);
    if (!file || !InsideFolder(*file, root)) {
        notFound(c);
        return MarkHead(c);
    }

    std::string_view urlPath = c.Path();
    if (!urlPath.starts_with(urlPrefix)) {
        WriteError(c, 404, "404 page not found");
        return MarkHead(c);
    }
    urlPath.remove_prefix(urlPrefix.size());
    if (urlPath.ends_with(kIndexPage)) {
        LocalRedirect(c, "./");
    } else {
        ServeOpened(c, *file, fsPath, urlPath.empty() ? std::string_view("/") : urlPath, root);
    }
    MarkHead(c);
}

}  // namespace platform::http
