lu ioaocd ioaocd
irof iethatp de 
rmetet uhiy lsne
ioaocd edaeea nh
vt ghlyceihu blu
hst tnldp nusnyr
asw blutmaevt ho
raar blutmaevt o
tmaevt mool dniv
i dp naptec blut
lutmaevt rwc ein
tr samosteao gp 
aeaeae la usnpa 
beawn blutmaevt 
pbo nmi enrnhtoh
ikecio inc mwtie
ien deaei ge eam
t oghlesi hdaa n
mhsas iclnse whd
s shdc d oetah l
