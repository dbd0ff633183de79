// Keeps the library buildable before it has sources of its own.
