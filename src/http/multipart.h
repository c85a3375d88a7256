// Reading a multipart/form-data request body (file uploads): the boundary
// from the Content-Type value, then the parts with their field names, file
// names and contents. Parts point into the body; nothing is decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bounds of what one body may carry; a browser's upload form stays far below.
constexpr size_t MULTIPART_MAX_PARTS = 64;
constexpr size_t MULTIPART_MAX_HEADER = 8192; // header lines of one part
constexpr size_t MULTIPART_MAX_BOUNDARY = 70;

struct MultipartPart {
    std::string name;                    // the field name, as sent
    std::optional<std::string> filename; // present for a file field (may be empty)
    std::string contentType;             // as sent, or empty
    std::string_view data;               // the content, a view into the body
};

enum MultipartResult {
    MULTIPART_OK = 0,
    MULTIPART_NOT_MULTIPART = -1, // no multipart/form-data type, or no usable boundary
    MULTIPART_BAD_BOUNDARY = -2,  // the body does not begin with the boundary it announced
    MULTIPART_MALFORMED = -3,     // a part's header block is broken or names no field
    MULTIPART_UNTERMINATED = -4,  // the closing boundary never comes
    MULTIPART_TOO_MANY = -5,      // more parts or longer part headers than the bounds allow
};

// True for "multipart/form-data" (any case), with the boundary parameter
// (quoted or not, 1 to 70 characters) in boundary.
bool multipart_boundary(std::string_view contentType, std::string &boundary);
// Splits body into parts. On any result but MULTIPART_OK parts is empty.
int multipart_parse(std::string_view body, std::string_view boundary,
                    std::vector<MultipartPart> &parts);
