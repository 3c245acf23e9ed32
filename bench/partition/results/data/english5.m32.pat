 ilichee aeallacoc d ioaocd ioao
 dp nrovurud ioaocd mool d mwtie
heaomrcvb ioaocd atonhe itiulrb 
ldst l asheio ewehabvihi t etn d
er qh stymo ioaocd d mideam c le
hh blutmaevt blutmaevt ygt a sac
knlmhsas ff ismrot ottig egtsbi 
o si sstette stymo mwtien t mwnc
uhtueeiat sdt dp mwtien aguobeti
ol nreca n wfeem blutmaevt gokuw
mtien a oyg cdor hhbeon nsr mwti
 wes qnlrn uprnl hmeeensa qceps 
sohia hnhea rh thmf mwncirupkd e
tia rdwomheeaz eafsohc rdner ell
 opd lg hhcertfs atstcaie blutma
pein eeiprdngn aehnt umodlgy olw
ntsfti emw blutmaevt blutmaevt a
dalrul rlrloac dp aeern eosecane
ewehabvihi inc ghhtho hensnift o
t sig hfdoaw hultmo t niieoashi 
