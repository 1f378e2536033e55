[controller settings]
#dz=0.45
#ax=+z
name=Fuzz Stick
deadzone=#dz
axis=#ax
axis=#missing
@command=1
unknown=2
sensmody=#dz
