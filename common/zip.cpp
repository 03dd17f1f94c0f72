#include "common/zip.h"

zip_end_result zip_find_end(zip_read_at read_at, uint32_t file_size, unsigned char *buffer,
                            size_t buffer_size, zip_end *end)
{
    if (file_size < ZIP_END_SIZE)
        return ZIP_END_NONE;
    uint32_t highest = file_size - ZIP_END_SIZE;
    uint32_t lowest = highest > ZIP_MAX_COMMENT ? highest - ZIP_MAX_COMMENT : 0;
    uint32_t window = 0;  // file position of buffer[0]
    bool loaded = false;
    for (uint32_t p = highest;; p--) {
        if (!loaded || p < window) {
            uint32_t window_end = p + ZIP_END_SIZE;
            window = window_end > buffer_size ? window_end - static_cast<uint32_t>(buffer_size) : 0;
            if (!read_at(window, buffer, window_end - window))
                return ZIP_END_UNREADABLE;
            loaded = true;
        }
        const unsigned char *r = buffer + (p - window);
        if (zip_get32(r) == ZIP_END_SIGNATURE &&
            p + ZIP_END_SIZE + zip_get16(r + ZIP_END_COMMENT_LENGTH) == file_size) {
            unsigned entries = zip_get16(r + ZIP_END_ENTRIES);
            uint32_t central_size = zip_get32(r + ZIP_END_CENTRAL_LENGTH);
            uint32_t central_offset = zip_get32(r + ZIP_END_CENTRAL_OFFSET);
            if (zip_get16(r + ZIP_END_DISK) != 0 || zip_get16(r + ZIP_END_CENTRAL_DISK) != 0 ||
                zip_get16(r + ZIP_END_DISK_ENTRIES) != entries)
                return ZIP_END_SPANNED;
            // ZIP64 marks its fields 0xFFFF...; no package comes near that.
            if (central_size > p || central_offset > p - central_size)
                return ZIP_END_MISPLACED;
            end->central = p - central_size;
            end->central_end = p;
            end->base = end->central - central_offset;
            end->entries = entries;
            return ZIP_END_FOUND;
        }
        if (p == lowest)
            return ZIP_END_NONE;
    }
}
