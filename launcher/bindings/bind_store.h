// The skeleton every console's binding store shares. A store is its table
// (the file a null or empty path stands for, how it sets its defaults and
// how it reads its file over them) and what is truly its own: its state
// and the lines it writes. The skeleton loads a store at init or at its
// first use and forgets it back to its defaults. Main thread only.
#pragma once

struct BindStoreTable {
    const char *default_file; // null: no file unless a path names one
    void (*set_defaults)();
    // Reads the file (null for none) over the defaults.
    void (*read)(const char *file);
};

struct BindStore {
    const BindStoreTable *table;
    bool loaded = false;
};

// The file the store reads for path: path, or the table's default for a
// null or empty one.
inline const char *bind_store_file(const BindStore &store, const char *path)
{
    return path && *path ? path : store.table->default_file;
}

// The defaults, then the file over them.
inline void bind_store_load(BindStore &store, const char *path)
{
    store.table->set_defaults();
    store.loaded = true;
    store.table->read(bind_store_file(store, path));
}

// Loads the store at its first use.
inline void bind_store_use(BindStore &store, const char *path)
{
    if (!store.loaded)
        bind_store_load(store, path);
}

// Unloaded and on its defaults, as at the start of the process.
inline void bind_store_forget(BindStore &store)
{
    store.loaded = false;
    store.table->set_defaults();
}
