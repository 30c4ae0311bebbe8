// Card, card header and page header: the classes that flat and raised forms take, and where content goes.
import { render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import Card from './Card.svelte';
import CardHeader from './CardHeader.svelte';
import PageHeader from './PageHeader.svelte';

const html = (markup: string) => createRawSnippet(() => ({ render: () => markup }));

describe('Card', () => {
	it.each([
		[true, ['card', 'bg-base-100'], ['card-body', 'space-y-0', 'py-1', 'px-1'], ['shadow-sm', 'p-4']],
		[false, ['card', 'shadow-sm', 'border', 'border-base-300'], ['card-body', 'p-4'], ['py-1', 'px-1']]
	])('flat %s', (flat, sectionClasses, bodyClasses, absent) => {
		const { container } = render(Card, { id: 'backup', flat, children: html('<p>inside</p>') });
		const section = container.querySelector('section')!;
		const body = section.firstElementChild!;
		expect(section.id).toBe('backup');
		expect([...section.classList]).toEqual(expect.arrayContaining(sectionClasses));
		expect([...body.classList]).toEqual(expect.arrayContaining(bodyClasses));
		for (const name of absent) expect([...section.classList, ...body.classList]).not.toContain(name);
		expect(body.textContent).toBe('inside');
	});

	it('is flat unless told otherwise', () => {
		const { container } = render(Card, {});
		expect(container.querySelector('section')!.classList.contains('shadow-sm')).toBe(false);
	});
});

describe('CardHeader', () => {
	it.each([
		[false, true],
		[true, false]
	])('flat %s has a bottom border: %s', (flat, bordered) => {
		const { container } = render(CardHeader, {
			title: 'Backup',
			flat,
			actions: html('<button>Run</button>')
		});
		const row = container.firstElementChild!;
		expect(row.classList.contains('border-b')).toBe(bordered);
		expect(screen.getByRole('heading', { name: 'Backup' }).className).toBe('card-title text-lg');
		expect(screen.getByRole('button', { name: 'Run' }).parentElement!.className).toContain('gap-2');
	});
});

describe('PageHeader', () => {
	it.each([
		[undefined, '/app'],
		['/app/settings', '/app/settings']
	])('with backHref %s links back to %s', (backHref, href) => {
		const { container } = render(PageHeader, { title: 'Themes', backHref });
		expect(screen.getByRole('heading', { level: 1, name: 'Themes' })).toBeTruthy();
		const back = screen.getByRole('link');
		expect(back.getAttribute('href')).toBe(href);
		expect(back.querySelector('svg')!.getAttribute('class')).toBe('w-5 h-5');
		expect(container.querySelector('header nav.navbar')).toBeTruthy();
	});
});
