// The translation unit of the shared precompiled header (cmake/QtPch.hxx); it defines nothing.
