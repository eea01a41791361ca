#include "libzomra/params/zomra_srt_reader.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QFileInfo>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zomra {

namespace {

constexpr int kLinesPerRecord = 6;
const char* const kEndOfFile = "End of file reached!! Given second is not in the file!!";
const char* const kNotOpen = "file is not open!!";

std::string_view trimLeft(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

// A decimal number at the start of s (after white space), independent of the
// process locale; what follows the number is ignored. False when s holds no
// finite number within the range of a double.
bool parseDouble(std::string_view s, double& out)
{
    s = trimLeft(s);
    if (s.size() > 1 && s[0] == '+' && s[1] != '-')
        s.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool parseRecordNumber(std::string_view s, std::uint64_t& out)
{
    s = trimLeft(s);
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data())
        return false;
    out = value;
    return true;
}

} // namespace

class SrtReader::ImplDetails
{
public:
    bool init();
    void readInfo(std::size_t index, bool initial);
    bool skipTo(std::size_t index);

    // Parses "YYYY.M.D HH:mm:ss"; another layout gives a null date-time.
    static void readTiming(const std::string& text, QDateTime& out);
    // Parses name(lon,lat[,alt]) into out = (alt, lat, lon); without a third
    // value out(0) is kept. False, with out unchanged, when a value is
    // missing or not a number.
    static bool readGPScoords(const std::string& token, Eigen::Vector3d& out);

    // The next line without its line end; false when the file has ended.
    bool nextLine(std::string& line);
    // Skips one line; false when the file had ended.
    bool skipLine();
    // Back to the start of the file, also after the end has been met.
    void rewind();

    std::ifstream file;
    QDateTime refDateTime;
    Eigen::Vector3d homeGps = Eigen::Vector3d::Zero();
    QDateTime dateTime;
    // The record read last; when the stream is good it stands at the start of
    // record currentIndex + 1. 0: nothing read.
    std::size_t currentIndex = 0;
    Eigen::Vector3d gps = Eigen::Vector3d::Zero();
    bool valid = true;
    QString path;
};

bool SrtReader::ImplDetails::nextLine(std::string& line)
{
    if (!std::getline(file, line))
        return false;
    // Files written on other systems end their lines with CR LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool SrtReader::ImplDetails::skipLine()
{
    if (!file.good())
        return false;
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // Nothing consumed at the end of the file: there was no line to skip.
    return !(file.gcount() == 0 && file.eof());
}

void SrtReader::ImplDetails::rewind()
{
    file.clear();
    file.seekg(0, std::ios::beg);
    currentIndex = 0;
}

void SrtReader::ImplDetails::readTiming(const std::string& text, QDateTime& out)
{
    out = QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy'.'M'.'d' 'HH:mm:ss"));
}

bool SrtReader::ImplDetails::readGPScoords(const std::string& token, Eigen::Vector3d& out)
{
    const size_t open = token.find('(');
    const size_t start = open == std::string::npos ? 0 : open + 1;
    const size_t close = token.find(')', start);
    const size_t end = close == std::string::npos ? token.size() : close;
    const std::string_view text = std::string_view(token).substr(start, end - start);

    std::vector<std::string_view> values;
    size_t from = 0;
    while (values.size() < 3) {
        const size_t comma = text.find(',', from);
        values.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    if (values.size() < 2)
        return false;
    Eigen::Vector3d result = out;
    if (!parseDouble(values[0], result(2)) || !parseDouble(values[1], result(1)))
        return false;
    if (values.size() > 2 && !parseDouble(values[2], result(0)))
        return false;
    out = result;
    return true;
}

bool SrtReader::ImplDetails::init()
{
    if (!file.is_open()) {
        log_error() << "Could not initialize, the srt file is not open !!";
        return false;
    }
    readInfo(0, true);
    rewind();
    return true;
}

bool SrtReader::ImplDetails::skipTo(std::size_t index)
{
    if (!file.is_open()) {
        log_error() << kNotOpen;
        return false;
    }
    if (index == 0) {
        log_error() << "index has to be bigger than zero!";
        return false;
    }
    if (index == currentIndex && file.good())
        return true;
    // After the end of the file the stream is failed and its position is
    // unknown: count again from the start, as for an earlier record.
    if (index < currentIndex || !file.good())
        rewind();
    for (std::size_t record = currentIndex + 1; record < index; ++record) {
        for (int line = 0; line < kLinesPerRecord; ++line) {
            if (!skipLine()) {
                log_error() << kEndOfFile;
                return false;
            }
        }
    }
    return true;
}

void SrtReader::ImplDetails::readInfo(std::size_t index, bool initial)
{
    if (!file.is_open()) {
        log_error() << kNotOpen;
        return;
    }
    if (initial) {
        rewind();
        index = 1;
    } else {
        if (index == 0 || index == currentIndex)
            return;
        if (!skipTo(index))
            return;
    }

    std::string numberLine;
    if (!nextLine(numberLine)) {
        if (initial) {
            log_warning() << "The srt file " << path << " holds no record";
            homeGps.setZero();
            refDateTime = QDateTime();
        } else {
            log_error() << kEndOfFile;
        }
        return;
    }

    QString problem;
    std::uint64_t number = 0;
    if (!parseRecordNumber(numberLine, number))
        problem = QStringLiteral("the record number is not a number");

    std::string timing, homeLine;
    const bool haveHome = nextLine(timing) && nextLine(homeLine);
    const size_t blank = homeLine.find(' ');
    const std::string homeToken = homeLine.substr(0, blank);
    const std::string dateText = blank == std::string::npos ? std::string() : homeLine.substr(blank + 1);

    if (initial) {
        if (!haveHome || !readGPScoords(homeToken, homeGps)) {
            log_warning() << "The home position of the srt file " << path << " is not a valid position";
            homeGps.setZero();
        } else {
            log_info() << "HOME gps: " << homeGps(1) << ' ' << homeGps(2) << ' ' << homeGps(0);
        }
        readTiming(dateText, refDateTime);
        log_info() << "ref date time: " << refDateTime.toString(Qt::TextDate);
        return; // init() rewinds
    }

    readTiming(dateText, dateTime);
    std::string gpsLine;
    if (!haveHome || !nextLine(gpsLine)) {
        problem = QStringLiteral("the file ends inside the record");
    } else if (problem.isEmpty()) {
        const std::string gpsToken = gpsLine.substr(0, gpsLine.find(' '));
        if (!readGPScoords(gpsToken, gps))
            problem = QStringLiteral("the GPS position is not a valid position");
    }
    skipLine();
    skipLine();

    valid = problem.isEmpty();
    if (!valid) {
        gps.setZero();
        log_warning() << "Skipped srt record " << static_cast<unsigned long long>(index) << " of " << path
                      << ": " << problem;
    }
    currentIndex = index;
}

SrtReader::SrtReader() : m_impl(std::make_unique<ImplDetails>()) {}

SrtReader::~SrtReader()
{
    close();
}

bool SrtReader::open(const QString& path)
{
    close();
    m_impl->file.clear();
    m_impl->currentIndex = 0;
    m_impl->path = path;
    if (!file::exists(path)) {
        log_error() << path << " does not exist!!";
        return false;
    }
    // A directory opens as a stream on this platform but has no lines.
    if (QFileInfo(path).isDir() || !file::openStdFstream(path, m_impl->file, std::ios::in)) {
        log_error() << "Could not open srt file " << path;
        return false;
    }
    return m_impl->init();
}

void SrtReader::close()
{
    // Also after the end of the file was met (failed stream): the file must
    // not stay open.
    if (m_impl->file.is_open())
        m_impl->file.close();
}

bool SrtReader::isOpen() const
{
    return m_impl->file.is_open();
}

std::ifstream& SrtReader::reader()
{
    return m_impl->file;
}

Eigen::Vector3d SrtReader::homeGPS() const
{
    return m_impl->homeGps;
}

QDateTime SrtReader::refDateTime() const
{
    return m_impl->refDateTime;
}

Eigen::Vector3d SrtReader::GPS(std::size_t index)
{
    m_impl->readInfo(index, false);
    return m_impl->gps;
}

QDateTime SrtReader::dateTime(std::size_t index)
{
    m_impl->readInfo(index, false);
    return m_impl->dateTime;
}

bool SrtReader::recordValid() const
{
    return m_impl->valid;
}

} // namespace zomra
