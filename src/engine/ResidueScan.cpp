#include "ResidueScan.h"

#include "Error.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace {

// Page types of Firebird's on-disk structure (ods.h): those that hold records and blobs.
constexpr unsigned char headerPage = 1, dataPage = 5, blobPage = 8;
// A probe this long or longer is searched as two halves, either of which may be cut once.
constexpr int splitFrom = 8;

std::uint32_t load32(const unsigned char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Which probe, and which part of it, a four-byte key starts.
struct Entry {
    std::uint32_t key;
    std::uint32_t probe;
    enum Part : std::uint8_t { Whole, Head, Tail } part;
};

class Matcher {
public:
    explicit Matcher(const OriginalValues& originals) : originals_(originals) {
        const std::vector<OriginalValues::Probe>& probes = originals.probes();
        for (std::uint32_t i = 0; i < probes.size(); ++i) {
            if (originals.sources()[probes[i].source].excused)
                continue;
            const QByteArrayView bytes = originals.bytesOf(probes[i]);
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            if (bytes.size() < 4)
                continue;
            if (bytes.size() < splitFrom) {
                add({load32(data), i, Entry::Whole});
            } else {
                add({load32(data), i, Entry::Head});
                add({load32(data + bytes.size() / 2), i, Entry::Tail});
            }
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    // Marks in `found` every probe the bytes hold.
    void search(const unsigned char* bytes, qsizetype size, std::vector<char>& found) const {
        for (qsizetype at = 0; at + 4 <= size; ++at) {
            const std::uint32_t key = load32(bytes + at);
            if (!(filter_[slot(key) >> 6] & (std::uint64_t(1) << (slot(key) & 63))))
                continue;
            const auto range =
                std::equal_range(entries_.begin(), entries_.end(), Entry{key, 0, Entry::Whole},
                                 [](const Entry& a, const Entry& b) { return a.key < b.key; });
            for (auto it = range.first; it != range.second; ++it)
                if (!found[it->probe] && matches(*it, bytes, size, at))
                    found[it->probe] = 1;
        }
    }

private:
    static constexpr int filterBits = 25;
    static std::uint32_t slot(std::uint32_t key) {
        return (key * 2654435761u) >> (32 - filterBits);
    }
    void add(const Entry& entry) {
        entries_.push_back(entry);
        filter_[slot(entry.key) >> 6] |= std::uint64_t(1) << (slot(entry.key) & 63);
    }

    // The probe at `at` (where its part begins): whole, or with one byte of the engine's
    // inside it.
    bool matches(const Entry& entry, const unsigned char* bytes, qsizetype size,
                 qsizetype at) const {
        const QByteArrayView probe = originals_.bytesOf(originals_.probes()[entry.probe]);
        const auto* p = reinterpret_cast<const unsigned char*>(probe.data());
        const qsizetype n = probe.size(), half = n / 2;
        const auto equal = [&](qsizetype from, const unsigned char* what, qsizetype length) {
            return from >= 0 && from + length <= size &&
                   std::memcmp(bytes + from, what, length) == 0;
        };
        if (entry.part == Entry::Whole)
            return equal(at, p, n);
        if (entry.part == Entry::Head) {
            if (!equal(at, p, half))
                return false;
            // The tail right after, or after one byte more at its first difference.
            const qsizetype from = at + half, tail = n - half;
            qsizetype same = 0;
            while (same < tail && from + same < size && bytes[from + same] == p[half + same])
                ++same;
            return same == tail || equal(from + same + 1, p + half + same, tail - same);
        }
        const qsizetype tail = n - half;
        if (!equal(at, p + half, tail))
            return false;
        // The head right before, or before one byte more at its last difference.
        qsizetype same = 0;
        while (same < half && at - 1 - same >= 0 && bytes[at - 1 - same] == p[half - 1 - same])
            ++same;
        return same == half || equal(at - same - 1 - (half - same), p, half - same);
    }

    const OriginalValues& originals_;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>((1u << filterBits) / 64, 0);
};

std::string_view view(const OriginalValues& originals, const OriginalValues::Probe& probe) {
    const QByteArrayView bytes = originals.bytesOf(probe);
    return {bytes.data(), std::size_t(bytes.size())};
}

int pageSizeOf(QFile& file) {
    unsigned char header[32] = {};
    if (file.read(reinterpret_cast<char*>(header), sizeof header) != qint64(sizeof header) ||
        header[0] != headerPage)
        return 0;
    const int size = header[16] | (header[17] << 8);
    return size >= 1024 && size <= 65536 && (size & (size - 1)) == 0 ? size : 0;
}

// One reader's share of the pages: [first, last).
void searchPages(const QString& name, int pageSize, qint64 first, qint64 last,
                 const Matcher& matcher, std::vector<char>& found, qint64& bytesRead) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(
            QStringLiteral("Não foi possível ler %1: %2").arg(name, file.errorString()));
    constexpr qint64 pagesAtOnce = 128;
    QByteArray buffer;
    for (qint64 page = first; page < last; page += pagesAtOnce) {
        const qint64 count = std::min(pagesAtOnce, last - page);
        if (!file.seek(page * pageSize))
            throw fileError(
                QStringLiteral("Não foi possível ler %1: %2").arg(name, file.errorString()));
        buffer = file.read(count * pageSize);
        bytesRead += buffer.size();
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
        for (qsizetype at = 0; at + pageSize <= buffer.size(); at += pageSize)
            if (bytes[at] == dataPage || bytes[at] == blobPage)
                matcher.search(bytes + at, pageSize, found);
    }
}

}  // namespace

Residue searchForOriginals(const QString& name, const OriginalValues& originals) {
    Residue residue;
    residue.foundBySource.assign(originals.sources().size(), 0);
    if (originals.empty())
        return residue;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(
            QStringLiteral("Não foi possível ler %1: %2").arg(name, file.errorString()));
    const int pageSize = pageSizeOf(file);
    if (pageSize == 0)
        throw fileError(QStringLiteral("%1 não tem o cabeçalho de um banco de dados").arg(name));
    const qint64 pages = file.size() / pageSize;
    file.close();

    const Matcher matcher(originals);
    // What a failed step left is its failure entry's to name: a value of another source found
    // inside one of its values is not looked for (a nickname inside a name the step kept).
    std::vector<char> excused(originals.probes().size(), 0);
    QByteArray kept;
    for (const OriginalValues::Probe& probe : originals.probes())
        if (originals.sources()[probe.source].excused)
            kept.append(originals.bytesOf(probe)).append('\0');
    matcher.search(reinterpret_cast<const unsigned char*>(kept.constData()), kept.size(), excused);
    // The file was just written: its pages are in the system's cache, and the search is the
    // processor's work, shared among a few threads.
    const int readers = std::clamp(QThread::idealThreadCount(), 1, 4);
    std::vector<std::vector<char>> found(readers, std::vector<char>(originals.probes().size(), 0));
    std::vector<qint64> bytes(readers, 0);
    std::vector<std::exception_ptr> failures(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        const qint64 first = pages * r / readers, last = pages * (r + 1) / readers;
        threads.emplace_back([&, r, first, last] {
            try {
                searchPages(name, pageSize, first, last, matcher, found[r], bytes[r]);
            } catch (...) {
                failures[r] = std::current_exception();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    const std::vector<OriginalValues::Probe>& probes = originals.probes();
    std::vector<char> present(probes.size(), 0);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        for (const std::vector<char>& each : found) present[i] = present[i] || each[i];
        present[i] = present[i] && !excused[i];
    }
    // A value found inside a value of another source that was found too is that source's
    // residue, not its own (a nickname inside a name a trigger kept); of two equal values, the
    // first source's.
    std::vector<char> explained(probes.size(), 0);
    const int sources = int(originals.sources().size());
    for (int s = 0; s < sources; ++s) {
        QByteArray text;
        std::unordered_set<std::string_view> own;
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (present[i] && probes[i].source == s) {
                text.append(originals.bytesOf(probes[i])).append('\0');
                own.insert(view(originals, probes[i]));
            }
        if (text.isEmpty())
            continue;
        std::vector<char> inside(probes.size(), 0);
        matcher.search(reinterpret_cast<const unsigned char*>(text.constData()), text.size(),
                       inside);
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (inside[i] && probes[i].source != s &&
                !(probes[i].source < s && own.count(view(originals, probes[i])) != 0))
                explained[i] = 1;
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (present[i] && !explained[i]) {
            ++residue.foundBySource[probes[i].source];
            ++residue.found;
        }
    }
    for (const qint64 each : bytes) residue.bytesRead += each;
    return residue;
}
