[controller settings]
name=Fuzz Stick
axis=+x*y+z
axis=+
axis=-
axis=++++++
