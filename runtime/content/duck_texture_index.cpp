// The indices of a pack of the second texture-pack format: the cells of
// VRAM that uploads and cache records cover, so that a VRAM write or a draw
// looks only at what lies on the cells it touches, and the page groups of
// each colour mode by the cells of the page they cover.
#include "duck_texture_pack_internal.h"

#include <algorithm>

namespace {

constexpr uint32_t kVramWidth = 1024;
// Page cells are 16 words by 16 rows, so the 256 rows of a page make 16 rows of cells.
constexpr uint32_t kPageCellShift = 4, kPageCellRows = 16;
// A group covering more page cells than this is listed apart.
constexpr uint32_t kWideGroupCells = 16;

size_t cell_index(uint32_t column, uint32_t row)
{
    return size_t{row} * kDuckCellColumns + column;
}

template <class Visit> void each_cell(const DuckRect &r, Visit visit)
{
    // Both ends are inclusive, hence the - 1. The rectangle must have an area and lie inside the
    // grid: a zero width at x 0 would wrap around, and no bound is checked.
    const uint32_t c0 = r.x >> kDuckCellShift, c1 = (r.x + r.w - 1) >> kDuckCellShift;
    const uint32_t r0 = r.y >> kDuckCellShift, r1 = (r.y + r.h - 1) >> kDuckCellShift;
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t column = c0; column <= c1; ++column)
            visit(column, row);
}

void grid_add(DuckTexturePack &pack, const DuckRect &rect, uint32_t position)
{
    DuckUploadGrid &grid = pack.upload_grid;
    DuckRect clipped{};
    // A rectangle with no part in the VRAM gets no cell, though its upload keeps its position.
    if (!duck_clip_to_vram(rect, clipped))
        return;
    each_cell(clipped, [&](uint32_t column, uint32_t row) {
        grid.cells[cell_index(column, row)].push_back(position);
        // One bit per column lets a row of cells be tested without opening its lists.
        grid.rows[row] |= uint16_t(1u << column);
        pack.tracked_cells[row] |= uint16_t(1u << column);
    });
}

// Marks every cell, so that a write's first test looks further.
void grid_stale(DuckTexturePack &pack)
{
    // The lists stay out of date until duck_upload_grid is next asked for them; until then full
    // masks can cost a needless look but never hide an upload.
    pack.upload_grid.current = false;
    pack.upload_grid.rows.fill(0xFFFF);
    pack.tracked_cells.fill(0xFFFF);
}

void rebuild_grid(DuckTexturePack &pack)
{
    DuckUploadGrid &grid = pack.upload_grid;
    // Clearing each list instead of replacing it keeps its memory for the next build.
    for (auto &cell : grid.cells)
        cell.clear();
    // Only the grid's own masks start from nothing. Those in tracked_cells just gain bits here and
    // lose them in duck_tracked_cells_refresh.
    grid.rows = {};
    for (size_t i = 0; i < pack.uploads.size(); ++i)
        grid_add(pack, pack.uploads[i].rect, uint32_t(i));
    grid.built_for = pack.uploads.size();
    grid.current = true;
}

// Sorts the positions, keeping each once.
void sorted_union(std::vector<uint32_t> &out)
{
    // std::unique removes only neighbouring duplicates, so the sort must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

} // namespace

DuckRect duck_query_page(const HdTextureDrawQuery &q)
{
    return {q.page_x, q.page_y, 64u << std::min<uint32_t>(q.depth, 2), 256};
}

DuckRect duck_query_palette_row(const HdTextureDrawQuery &q)
{
    // An empty rectangle stands for no palette: direct colour, or a start beyond the VRAM.
    // Otherwise the row is cut at the edge, so depth 1 at clut_x 1008 gives a width of 16.
    if (q.depth >= 2 || q.clut_x >= kVramWidth)
        return {};
    return {q.clut_x, q.clut_y, std::min<uint32_t>(kVramWidth - q.clut_x, q.depth == 0 ? 16 : 256), 1};
}

void duck_uploads_changed(DuckTexturePack &pack)
{
    // The grid holds positions in uploads, and a removal or reordering shifts them, so single
    // cells cannot be patched.
    grid_stale(pack);
}

void duck_upload_added(DuckTexturePack &pack, size_t position)
{
    DuckUploadGrid &grid = pack.upload_grid;
    // The new upload can be put in alone only if the grid was right for all those before it and it
    // is the last: with five indexed, the sixth has position 5 and built_for is 5. In any other
    // case the grid is left to be rebuilt.
    if (!grid.current || grid.built_for != position || position + 1 != pack.uploads.size()) {
        grid_stale(pack);
        return;
    }
    grid_add(pack, pack.uploads[position].rect, uint32_t(position));
    grid.built_for = pack.uploads.size();
    grid.current = true;
}

const DuckUploadGrid &duck_upload_grid(DuckTexturePack &pack)
{
    // The count is compared too, so a change in the number of uploads is noticed even if nobody
    // reported it.
    if (!pack.upload_grid.current || pack.upload_grid.built_for != pack.uploads.size())
        rebuild_grid(pack);
    return pack.upload_grid;
}

void duck_page_source_add(DuckTexturePack &pack, DuckPageSource page)
{
    pack.page_sources.push_back(std::move(page));
    // Page sources have no grid of their own, so while there is one every cell counts as tracked,
    // here as in the refresh.
    pack.tracked_cells.fill(0xFFFF);
}

void duck_tracked_cells_refresh(DuckTexturePack &pack)
{
    // The upload grid is fetched first, as this may rebuild it and set bits in tracked_cells,
    // which the loop then overwrites.
    const auto &uploads = duck_upload_grid(pack).rows, &hashes = pack.rect_hashes.cells().rows(),
               &matches = pack.match_cache.cells().rows();
    const uint16_t pages = pack.page_sources.empty() ? 0 : 0xFFFF;
    for (uint32_t row = 0; row < kDuckCellRows; ++row)
        pack.tracked_cells[row] = uint16_t(uploads[row] | hashes[row] | matches[row] | pages);
}

void duck_uploads_meeting(DuckTexturePack &pack, const DuckRect &r, std::vector<uint32_t> &out)
{
    out.clear();
    const DuckUploadGrid &grid = duck_upload_grid(pack);
    if (!duck_cells_meet(grid.rows, r))
        return;
    // A position can repeat only if it came from two cells. Each list is ascending by the way it
    // is built, so a result from one list needs no sorting.
    size_t lists = 0;
    each_cell(r, [&](uint32_t column, uint32_t row) {
        const std::vector<uint32_t> &cell = grid.cells[cell_index(column, row)];
        lists += !cell.empty();
        for (const uint32_t position : cell)
            if (duck_rects_meet(pack.uploads[position].rect, r))
                out.push_back(position);
    });
    if (lists > 1)
        sorted_union(out);
}

void duck_index_page_groups(DuckTexturePack &pack)
{
    for (size_t format = 0; format < pack.page_index.size(); ++format) {
        DuckPageGroupIndex &index = pack.page_group_index[format];
        // Texels per word are 4, 2, 1 and page widths 64, 128, 256 words for formats 0, 1, 2.
        const uint32_t texels = 4u >> format, page_width = 64u << format;
        index = {};
        index.columns = page_width >> kPageCellShift;
        index.cells.resize(size_t{index.columns} * kPageCellRows);
        for (const auto &[geometry, group] : pack.page_index[format]) {
            const uint32_t ordinal = uint32_t(index.groups.size());
            const uint32_t x = group.x / texels, w = group.rect_width / texels;
            const bool single = group.by_hash.size() == 1;
            // The entries point into page_index, so this index must be built again whenever the
            // groups there change. For a group with several hashes the pointer is null and the
            // hash 0.
            index.groups.push_back({&group, DuckRect{x, group.y, w, group.rect_height},
                                    single ? group.by_hash.begin()->first : 0,
                                    single ? &group.by_hash.begin()->second : nullptr});
            // The group keeps its place in groups, so ordinals still match positions.
            if (!w || !group.rect_height || x >= page_width || group.y >= 256)
                continue; // it meets no draw
            // Ends are clipped to the page and inclusive: x 8 and width 16 cover words 8 to 23, so
            // columns 0 and 1.
            const uint32_t c0 = x >> kPageCellShift, c1 = (std::min(x + w, page_width) - 1) >> kPageCellShift;
            const uint32_t r0 = group.y >> kPageCellShift,
                           r1 = (std::min<uint32_t>(group.y + group.rect_height, 256) - 1) >> kPageCellShift;
            // A full page in format 1 covers 8 * 16 = 128 cells; it is listed once as wide instead
            // of 128 times.
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > kWideGroupCells) {
                index.wide.push_back(ordinal);
                continue;
            }
            for (uint32_t row = r0; row <= r1; ++row)
                for (uint32_t column = c0; column <= c1; ++column)
                    index.cells[size_t{row} * index.columns + column].push_back(ordinal);
        }
    }
}

void duck_page_groups_near(const DuckPageGroupIndex &index, const DuckRect &r, std::vector<uint32_t> &out)
{
    // The result holds candidates only: wide groups come in untested and the others by shared
    // cells, so the caller still has to compare rectangles. The rectangle is relative to the page
    // and must have an area.
    out.assign(index.wide.begin(), index.wide.end());
    const uint32_t c0 = r.x >> kPageCellShift, c1 = (r.x + r.w - 1) >> kPageCellShift;
    const uint32_t r0 = r.y >> kPageCellShift, r1 = (r.y + r.h - 1) >> kPageCellShift;
    for (uint32_t row = r0; row <= r1 && row < kPageCellRows; ++row)
        for (uint32_t column = c0; column <= c1 && column < index.columns; ++column) {
            const std::vector<uint32_t> &cell = index.cells[size_t{row} * index.columns + column];
            out.insert(out.end(), cell.begin(), cell.end());
        }
    // A group lies in every cell it covers, so it may have been collected several times.
    sorted_union(out);
}
