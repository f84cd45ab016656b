MorvikBagDB = { sortOnOpen = true }
