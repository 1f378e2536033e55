[controller settings]
sensmodx=3
name=Another Stick
axis=+z
