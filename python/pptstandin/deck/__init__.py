"""What every renderer needs from a deck: the deck read once (``source``), what it links outside
itself (``links``), the free fonts standing in for office ones (``fonts``), and private folders for
copies of it (``workfolders``)."""
