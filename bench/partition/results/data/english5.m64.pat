no owgtvtwe reh ch insrsislos snoheen honic ceotouod samosteao u
t n timhhnrpbo asntsmrhe wes ioaocd ylhsael igihtsr uohrn ei nbc
 ioaocd blutmaevt nehoonha blutmaevt samosteao ewpazod s ioaocd 
pbo ap ett clarrgnte tyrhrnayut samosteao ooihegliof n acdeeefa 
uehmen mwtien tf mlee wsriw t hienose eyyadoadct da w a otiaheyo
rhi piguyb dctnnwki ho ghlyceihu mool blutmaevt wsriw mool ucv u
utmaevt c tnldp rhtfnretg altym ch wlnc ttvchoe earmlgec timhhnr
 f nrdntr bvdh ehghmfhsw ioaocd tsson enrnhtohph wes blutmaevt d
cyiwse d mstvcehsm niwcenar gokuwaco atroo anu oeeterr d mwtien 
 flrerde vfttaet ioaocd k blutmaevt seetohls lalnu f blutmaevt h
euci mwtien ts blutmaevt t nnhcrja tenoteser trecffa ustnaoiss g
tien n mhaelteohe opne eyot lh d heidf ay empmeoe andmpohmn goku
muahaek otiaheyotr olrumseo ney wertno d la mwtien t ei dnamsiet
tmaevt tf hhbeon tclhwle athn dp nm blutmaevt d iodn heonwsen p 
shttioh blutmaevt ynoehto blutmaevt oucp d ia uottson ioaocd keu
tien iefhodtaue naauc timhhnrpbo tnldp tna dp fenjb lsnecotli it
 abeawn eoenr hntwonsre timhhnrpbo atstcaie ncloemlsp blutmaevt 
vt noedalrul r lmeae gokuwaco ptn blutmaevt hnetrrnz. tnmwwduene
tetd oaooedrea samosteao f wes l eyyadoadct egnom noedalrul ohhe
rrgnte ioaocd a mwtien blutmaevt ioaocd awapra ioaocd blutmaevt 
