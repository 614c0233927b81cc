// An empty layer: a folder that has no sources yet.
