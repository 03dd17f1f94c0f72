/*
 * Locates a ZIP archive by searching backwards from the end of the file for its end record, then
 * steps through the central directory one record at a time. Both stages read through the caller's
 * block, which the search leaves marked as empty. A walk needs a successful zip_directory_open and
 * then zip_walk_start, which sets the position and count that zip_walk_next advances.
 */
#include "common/zip.h"

zip_end_result zip_directory_open(zip_directory *d, zip_read_at read_at, uint32_t file_size,
                                  unsigned char *block, size_t block_size)
{
    d->read_at = read_at;
    d->block = block;
    d->block_size = block_size;
    d->held_length = 0;
    if (file_size < ZIP_END_SIZE)
        return ZIP_END_NONE;
    uint32_t highest = file_size - ZIP_END_SIZE;
    // A comment has at most 65535 bytes, so the record cannot start earlier; in a smaller file the
    // search stops at 0 instead of wrapping.
    uint32_t lowest = highest > ZIP_MAX_COMMENT ? highest - ZIP_MAX_COMMENT : 0;
    uint32_t window = 0;  // file position of block[0]
    bool loaded = false;
    for (uint32_t p = highest;; p--) {
        if (!loaded || p < window) {
            uint32_t window_end = p + ZIP_END_SIZE;
            // The window ends with the candidate record, so all its 22 bytes are held and lower
            // positions need no new read. With a 512-byte block and a 1000-byte file, p = 978
            // loads from 488, and p = 487 loads from 0.
            window = window_end > block_size ? window_end - static_cast<uint32_t>(block_size) : 0;
            if (!read_at(window, block, window_end - window))
                return ZIP_END_UNREADABLE;
            loaded = true;
        }
        const unsigned char *r = block + (p - window);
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
            zip_end &end = d->end;
            end.central = p - central_size;
            end.central_end = p;
            // With the end record at 1500, a directory of 100 bytes and a stated offset of 400,
            // central is 1400 and base 1000. The check above keeps both subtractions from
            // wrapping.
            end.base = end.central - central_offset;
            end.entries = entries;
            return ZIP_END_FOUND;
        }
        // Tested before the decrement, as p is unsigned and would wrap below 0.
        if (p == lowest)
            return ZIP_END_NONE;
    }
}

namespace {

// Copies SIZE bytes of the directory at POSITION (all inside it) into DEST,
// reading a block from POSITION on when the one held does not cover them.
bool directory_read(zip_directory *d, uint32_t position, void *dest, size_t size)
{
    // The order matters: each test makes the subtraction in the next one valid.
    if (d->held_length == 0 || position < d->held || position - d->held > d->held_length ||
        d->held_length - (position - d->held) < size) {
        uint32_t left = d->end.central_end - position;
        size_t length = left < d->block_size ? left : d->block_size;
        // A failed read may leave the block half overwritten, so it counts as empty until the read
        // succeeds.
        d->held_length = 0;
        if (length < size || !d->read_at(position, d->block, length))
            return false;
        d->held = position;
        d->held_length = length;
    }
    const unsigned char *from = d->block + (position - d->held);
    unsigned char *to = static_cast<unsigned char *>(dest);
    for (size_t i = 0; i < size; i++)
        to[i] = from[i];
    return true;
}

}  // namespace

zip_record_result zip_walk_next(zip_directory *d, zip_central_record *r, char *name, unsigned keep)
{
    const uint32_t position = d->next;
    const uint32_t central_end = d->end.central_end;
    if (d->left == 0)
        return position == central_end ? ZIP_RECORD_END : ZIP_RECORD_SURPLUS;
    // A walk never passes the end: each record it takes is inside.
    if (central_end - position < ZIP_CENTRAL_SIZE ||
        !directory_read(d, position, r->header, ZIP_CENTRAL_SIZE) ||
        zip_get32(r->header) != ZIP_CENTRAL_SIGNATURE)
        return ZIP_RECORD_NONE;
    const unsigned char *h = r->header;
    r->name_length = zip_get16(h + ZIP_CENTRAL_NAME_LENGTH);
    // At most 46 + 3 * 65535, so the sum cannot overflow 32 bits.
    uint32_t length = ZIP_CENTRAL_SIZE + r->name_length + zip_get16(h + ZIP_CENTRAL_EXTRA_LENGTH) +
                      zip_get16(h + ZIP_CENTRAL_COMMENT_LENGTH);
    if (central_end - position < length)
        return ZIP_RECORD_CUT;
    // Only the copy is shortened; name_length keeps the full length, which the step to the next
    // record needs.
    unsigned kept = r->name_length < keep ? r->name_length : keep;
    if (!directory_read(d, position + ZIP_CENTRAL_SIZE, name, kept))
        return ZIP_RECORD_UNREADABLE;
    name[kept] = '\0';
    r->local_offset = zip_get32(h + ZIP_CENTRAL_LOCAL_OFFSET);
    if (r->local_offset > d->end.central - d->end.base)
        return ZIP_RECORD_OUTSIDE;
    d->next = position + length;
    d->left--;
    return ZIP_RECORD_OK;
}
