/*
 * Links each FileFormat to its name and to the reader that handles it. read_file_model opens one
 * token stream for the path and hands it to that reader, which fills the model.
 */
#include "parsing/own/reader.hpp"

#include "parsing/own/readers.hpp"
#include "parsing/own/tokens.hpp"

namespace kov {

namespace {

constexpr FileFormat formats[] = {FileFormat::scp, FileFormat::rail, FileFormat::cvrp,
                                  FileFormat::hs, FileFormat::mps};

}  // namespace

const char* file_format_name(FileFormat format) {
    switch (format) {
        case FileFormat::scp: return "SCP";
        case FileFormat::rail: return "RAIL";
        case FileFormat::cvrp: return "CVRP";
        case FileFormat::hs: return "HS";
        case FileFormat::mps: return "MPS";
    }
    return "unknown";
}

std::optional<FileFormat> file_format_named(std::string_view name) {
    // Compares with the names file_format_name gives, so case matters: "RAIL" is found, "rail" is
    // not. A format missing from the array cannot be found by name.
    for (auto f : formats)
        if (name == file_format_name(f)) return f;
    return std::nullopt;
}

FileModel read_file_model(const std::string& path, FileFormat format, const ReadOptions& options) {
    TokenStream in(path, options.name);
    switch (format) {
        case FileFormat::scp: return own::read_scp(in, options);
        case FileFormat::rail: return own::read_rail(in, options);
        case FileFormat::cvrp: return own::read_cvrp(in, options);
        case FileFormat::hs: return own::read_hs(in, options);
        case FileFormat::mps: return own::read_mps(in, options);
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    throw std::invalid_argument("unknown format");
}

}  // namespace kov
